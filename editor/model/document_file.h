// The .kx document: the model's counters and its five element maps as one
// byte stream. Reading checks everything and either fills the model whole or
// leaves it untouched; saving replaces the file atomically.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace norvale {

class PowerSystem;

inline constexpr char kUnexpectedFileFormat[] = "Unexpected file format.";

std::vector<std::uint8_t> WriteDocument(const PowerSystem& model);
// On a malformed stream answers false with the reason "Unexpected file
// format." (followed by what is wrong when the stream is well-formed but
// holds a bus number above 9999) and leaves the model as it was.
bool ReadDocument(std::span<const std::uint8_t> bytes, PowerSystem& model, std::string& reason);

// Writes a temporary file beside the target and renames it over the target,
// so a failed save leaves the old document intact. A failure's reason names
// the document's file and what went wrong.
bool SaveDocumentFile(const std::string& path, const PowerSystem& model, std::string& reason);
// Opens only a regular file (following links): a named pipe, a device, a
// socket or a folder is refused with a reason that says which it is.
bool LoadDocumentFile(const std::string& path, PowerSystem& model, std::string& reason);

}  // namespace norvale
