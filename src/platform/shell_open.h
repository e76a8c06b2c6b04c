#pragma once
// Opening web pages, the support mail link and companion programs through the desktop.
//
// Nothing here reports failure to the user: a page that cannot be opened or a program that
// no longer exists passes silently, as a click on a dead link would.

#include <QString>
#include <QUrl>
#include <functional>

namespace cadmira::platform {

// Opens a web page or a mailto: address with the user's default handler.
void OpenUrl(const QUrl& address);

// Starts the program at `path` detached, without arguments and without a shell: the text is
// only ever taken as the path of an executable, never as a command line or a document.
// An empty path starts nothing. Returns whether the program was started.
bool StartProgram(const QString& path);

// While one of these lives, OpenUrl and StartProgram hand their argument to the given
// functions instead of the desktop (a function left empty keeps the real behaviour).
// Tests use it to observe what would have been opened.
struct ShellOpenHooks {
    std::function<void(const QUrl&)> openUrl;
    std::function<bool(const QString&)> startProgram;
};

class ScopedShellOpenHooks {
public:
    explicit ScopedShellOpenHooks(ShellOpenHooks hooks);
    ~ScopedShellOpenHooks();
    ScopedShellOpenHooks(const ScopedShellOpenHooks&) = delete;
    ScopedShellOpenHooks& operator=(const ScopedShellOpenHooks&) = delete;

private:
    ShellOpenHooks previous_;
};

} // namespace cadmira::platform
