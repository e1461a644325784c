#pragma once
// The X clipboard (the CLIPBOARD selection). X has no clipboard store: the program that
// copied keeps the data and sends it to whoever asks, so owning the clipboard needs someone
// who answers requests at any time. That is a connection and a thread of our own here, apart
// from SDL's and GTK's connections, which live on the window thread: callers on any thread
// hand their request to it and wait for the answer. The thread starts at the first use.
//
// Data travel as bytes tagged with the name of their target ("UTF8_STRING", "image/png",
// "text/uri-list", ...). Large transfers use the incremental protocol both ways.
#include <string>
#include <utility>
#include <vector>

namespace platform {

// False when no X display can be opened: the clipboard then reads as empty.
bool ClipboardAvailable();

// The targets the current owner offers, in its order; empty when there is no owner or it
// does not answer.
std::vector<std::string> GetClipboardTargets();

// The clipboard's contents converted to `target`; false when the owner refuses or does not
// answer in time.
bool ReadClipboard(const std::string& target, std::string& bytes);

// Takes the clipboard with these offers (target name, bytes), replacing any earlier ones.
bool WriteClipboard(std::vector<std::pair<std::string, std::string>> offers);

// Leaves the clipboard without owner, whoever held it.
bool ClearClipboard();

// Ends the thread and closes the connection (what we own is given up).
void CloseClipboard();

}  // namespace platform
