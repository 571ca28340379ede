// Export of the diagram as an enhanced metafile (document coordinates, no
// scroll offset, no print scaling).
#pragma once

#include <string>
#include <vector>

#include "platform/drawing_context.h"

namespace norvale {

class PowerSystem;

// False when the file cannot be created or written.
bool ExportDiagramEmf(const std::string& path, PowerSystem& model);

// The extent of a label text in a font, as the views measure it (so that a
// label measured in the metafile has the size it has on screen).
Size MeasureText(const Font& font, const std::string& text);

// The advance of every character of a single-byte text in a font, as the
// views place them; they add up to the text's width.
std::vector<int> CharacterAdvances(const Font& font, const std::string& latin1);

}  // namespace norvale
