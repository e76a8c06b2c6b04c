#pragma once
// Names threads so that debuggers, profilers and `top -H` show what each one is.

#include <QString>

class QThread;

namespace cadmira::platform {

// The name of the jobs' worker thread.
inline constexpr char kWorkerThreadName[] = "MyThread";

// Names a thread that has not started yet; the name is given to the OS thread when it
// starts.
void NameThread(QThread& thread, const QString& name);

// Names the calling thread, for the OS as well as for Qt. The OS keeps at most 15
// characters on Linux; a longer name is cut there but kept whole in Qt.
void NameCurrentThread(const QString& name);

} // namespace cadmira::platform
