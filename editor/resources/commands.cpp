/*
 * Turns a command number into its fixed English text through a single switch, with no state and no
 * set-up needed before a call.
 */
#include "commands.h"

namespace norvale {

// The result points to a string literal: it is never null, lasts as long as the program and must
// not be freed or written to. The parameter is a plain int, so a number outside the enum is
// accepted too. For kCmdFilePrintSetup, the part before the newline is the long printer prompt and
// the part after it is "Page Setup".
const char* CommandString(int command) {
  switch (command) {
    case kCmdToolBus: return "Buss\nBuss";
    case kCmdToolLine: return "Line\nLine";
    case kCmdToolGenerator: return "Generator\nGenerator";
    case kCmdToolLoad: return "Load\nLoad";
    case kCmdToolShunt: return "Shunt\nShunt";
    case kCmdToolSelection: return "Selection\nSelection";
    case kCmdTogglePalette: return "Show/hide tool palette\nShow/hide tool palette";
    case kCmdDisconnect: return "Unconnect\nUnconnect";
    case kCmdDelete: return "Delete\nDelete";
    case kCmdProperties: return "Properties\nProperties";
    case kCmdSolve: return "Solve\nSolve";
    case kCmdExport: return "Export To EMF\nExport To EMF";
    case kCmdFileNew: return "Create a new document\nNew";
    case kCmdFileOpen: return "Open an existing document\nOpen";
    case kCmdFileClose: return "Close the active document\nClose";
    case kCmdFileSave: return "Save the active document\nSave";
    case kCmdFileSaveAs: return "Save the active document with a new name\nSave As";
    case kCmdFilePrintSetup: return "Change the printer and printing options\nPage Setup";
    case kCmdFilePrint: return "Print the active document\nPrint";
    case kCmdFilePrintPreview: return "Display full pages\nPrint Preview";
    case kCmdEditUndo: return "Undo the last action\nUndo";
    case kCmdEditCut: return "Cut the selection and put it on the Clipboard\nCut";
    case kCmdEditCopy: return "Copy the selection and put it on the Clipboard\nCopy";
    case kCmdEditPaste: return "Insert Clipboard contents\nPaste";
    case kCmdWindowNew: return "Open another window for the active document\nNew Window";
    case kCmdWindowCascade: return "Arrange windows so they overlap\nCascade Windows";
    case kCmdWindowTile: return "Arrange windows as non-overlapping tiles\nTile Windows";
    case kCmdWindowArrange: return "Arrange icons at the bottom of the window\nArrange Icons";
    case kCmdAppAbout: return "Display program information, version number and copyright\nAbout";
    case kCmdAppExit: return "Quit the application; prompts to save documents\nExit";
    case kCmdViewToolbar: return "Show or hide the toolbar\nToggle ToolBar";
    case kCmdViewStatusBar: return "Show or hide the status bar\nToggle StatusBar";
    // kCmdFilePrintDirect, kCmdFileMru1, kCmdNextPane and kCmdPrevPane end here, as does a new
    // command until it gets a case. This text holds no newline, so code that splits the result
    // must allow for finding none.
    default: return "";
  }
}

}  // namespace norvale
