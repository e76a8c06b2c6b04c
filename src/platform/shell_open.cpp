/*
 * Opens addresses and starts programs through one shared set of hooks, falling back to Qt where a
 * hook is empty.
 */
#include "platform/shell_open.h"

#include <QDesktopServices>
#include <QProcess>
#include <utility>

namespace cadmira::platform {

namespace {
ShellOpenHooks& activeHooks() {
    static ShellOpenHooks hooks;
    return hooks;
}
} // namespace

void OpenUrl(const QUrl& address) {
    if (const auto& hook = activeHooks().openUrl) {
        hook(address);
        return;
    }
    QDesktopServices::openUrl(address);
}

bool StartProgram(const QString& path) {
    if (const auto& hook = activeHooks().startProgram) {
        return hook(path);
    }
    // Tested after the hook, so a hook receives empty paths too.
    if (path.isEmpty()) {
        return false;
    }
    return QProcess::startDetached(path, {});
}

// Keeps the hooks it replaces, so nested scopes restore correctly when destroyed in reverse order.
ScopedShellOpenHooks::ScopedShellOpenHooks(ShellOpenHooks hooks)
    : previous_(std::exchange(activeHooks(), std::move(hooks))) {}

ScopedShellOpenHooks::~ScopedShellOpenHooks() {
    activeHooks() = std::move(previous_);
}

} // namespace cadmira::platform
