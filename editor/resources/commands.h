// Command identifiers of the menus, toolbars and accelerators, with the
// texts of the string table (status-bar prompt, newline, tool tip).
#pragma once

namespace norvale {

enum Command : int {
  kCmdToolBus = 32771,
  kCmdToolLine = 32772,
  kCmdToolGenerator = 32773,
  kCmdToolLoad = 32774,
  kCmdToolShunt = 32775,
  kCmdToolSelection = 32776,
  kCmdTogglePalette = 32779,
  kCmdDisconnect = 32780,
  kCmdDelete = 32781,
  kCmdProperties = 32782,
  kCmdSolve = 32784,
  kCmdExport = 32786,
  kCmdFileNew = 57600,
  kCmdFileOpen = 57601,
  kCmdFileClose = 57602,
  kCmdFileSave = 57603,
  kCmdFileSaveAs = 57604,
  kCmdFilePrintSetup = 57606,
  kCmdFilePrint = 57607,
  kCmdFilePrintDirect = 57608,
  kCmdFilePrintPreview = 57609,
  kCmdFileMru1 = 57616,
  kCmdEditCopy = 57634,
  kCmdEditCut = 57635,
  kCmdEditPaste = 57637,
  kCmdEditUndo = 57643,
  kCmdWindowNew = 57648,
  kCmdWindowArrange = 57649,
  kCmdWindowCascade = 57650,
  kCmdWindowTile = 57651,
  kCmdAppAbout = 57664,
  kCmdAppExit = 57665,
  kCmdNextPane = 57680,
  kCmdPrevPane = 57681,
  kCmdViewToolbar = 59392,
  kCmdViewStatusBar = 59393,
};

// The string-table text of a command: "prompt\ntool tip"; empty when it has
// none of its own.
const char* CommandString(int command);

// The tool number (0 selection, 1 bus, 2 load, 3 generator, 4 shunt, 5
// line) and cursor resource of a tool command.
struct ToolCommand {
  int command;
  int tool;
  int cursor;
};
inline constexpr ToolCommand kToolCommands[] = {
    {kCmdToolBus, 1, 133},     {kCmdToolLine, 5, 137},  {kCmdToolGenerator, 3, 139},
    {kCmdToolLoad, 2, 142},    {kCmdToolShunt, 4, 145}, {kCmdToolSelection, 0, 104},
};

}  // namespace norvale
