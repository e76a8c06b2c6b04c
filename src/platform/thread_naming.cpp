/*
 * Gives threads a name through Qt's object name and, for the calling thread, through the system's
 * own call as well.
 */
#include "platform/thread_naming.h"

#include <QThread>

#if defined(Q_OS_LINUX)
#include <pthread.h>
#elif defined(Q_OS_MACOS)
#include <pthread.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace cadmira::platform {

void NameThread(QThread& thread, const QString& name) {
    thread.setObjectName(name);
}

void NameCurrentThread(const QString& name) {
    QThread::currentThread()->setObjectName(name);
#if defined(Q_OS_LINUX)
    // The kernel keeps 16 bytes including the terminator; a longer name is refused whole.
    const QByteArray bytes = name.toUtf8().left(15);
    // The cut counts UTF-8 bytes, so a name with accented letters keeps fewer than 15 characters.
    pthread_setname_np(pthread_self(), bytes.constData());
#elif defined(Q_OS_MACOS)
    pthread_setname_np(name.toUtf8().constData());
#elif defined(Q_OS_WIN)
    // wchar_t is 16 bits wide on Windows, so the UTF-16 text can be passed as it is.
    SetThreadDescription(GetCurrentThread(), reinterpret_cast<const wchar_t*>(name.utf16()));
#endif
}

} // namespace cadmira::platform
