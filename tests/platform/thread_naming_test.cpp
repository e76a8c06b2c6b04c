/*
 * Checks that a thread's name reaches both the system and Qt, whether the running thread names
 * itself or is named before it starts. A short QThread records its own name into locals captured
 * by reference. These may be compared only after wait() has returned, since the other thread
 * writes them.
 */
#include "platform/thread_naming.h"

#include <QThread>
#include <gtest/gtest.h>
#include <pthread.h>

namespace cadmira::platform {
namespace {

std::string OsThreadName() {
    // The zero fill keeps the result a terminated string even if the call writes nothing.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(ThreadNamingTest, NamesTheRunningThreadForTheSystemAndForQt) {
    std::string seen;
    QString qtName;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        NameCurrentThread(QString::fromLatin1(kWorkerThreadName));
        seen = OsThreadName();
        qtName = QThread::currentThread()->objectName();
    }));
    thread->start();
    thread->wait();
    EXPECT_EQ(seen, "MyThread");
    EXPECT_EQ(qtName, QStringLiteral("MyThread"));
}

TEST(ThreadNamingTest, AThreadNamedBeforeItStartsCarriesTheName) {
    std::string seen;
    std::unique_ptr<QThread> thread(QThread::create([&] { seen = OsThreadName(); }));
    NameThread(*thread, QStringLiteral("MyThread"));
    thread->start();
    thread->wait();
    EXPECT_EQ(seen, "MyThread");
}

TEST(ThreadNamingTest, LongNamesAreCutToWhatTheSystemKeeps) {
    std::string seen;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        NameCurrentThread(QStringLiteral("a-very-long-thread-name"));
        seen = OsThreadName();
    }));
    thread->start();
    thread->wait();
    // The first 15 of the 23 characters are left, since Linux keeps 16 bytes with the terminator.
    EXPECT_EQ(seen, "a-very-long-thr");
}

} // namespace
} // namespace cadmira::platform
