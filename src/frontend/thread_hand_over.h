// SPDX-License-Identifier: LGPL-2.1-or-later
// Marks the hand-over of data from the worker to the UI thread through Qt's
// event queue. The queue's own locking lives in Qt's compiled code, which
// ThreadSanitizer cannot see; these marks tell it what that locking orders.
// They compile to nothing in other builds.
#pragma once

#include <functional>
#include <utility>

#include <QCoreApplication>
#include <QEvent>

#if defined(__SANITIZE_THREAD__)
#define DOZIDEVO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DOZIDEVO_THREAD_SANITIZER 1
#endif
#endif

#ifdef DOZIDEVO_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* Address);
extern "C" void __tsan_release(void* Address);
#endif

namespace dz {

// On the sending thread, before posting.
inline void HandOver([[maybe_unused]] const void* Token)
{
#ifdef DOZIDEVO_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(Token));
#endif
}

// On the receiving thread, before touching what was sent.
inline void TakeOver([[maybe_unused]] const void* Token)
{
#ifdef DOZIDEVO_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(Token));
#endif
}

// A call posted to the UI thread. The worker builds and fills it, then hands
// it over; the receiver takes it over before running it, so the whole payload
// is ordered before its use.
class TWindowCall : public QEvent {
public:
    explicit TWindowCall(std::function<void()> ABody) : QEvent(CallType()), Body(std::move(ABody)) {}
    static QEvent::Type CallType()
    {
        static const auto Type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return Type;
    }
    // In the receiver's customEvent: runs the call if Event is one.
    static bool Run(QEvent* Event)
    {
        TakeOver(Event);  // before reading anything of it, its type included
        if (Event->type() != CallType())
            return false;
        static_cast<TWindowCall*>(Event)->Body();
        return true;
    }

private:
    std::function<void()> Body;
};

// Posts Body to Target's thread, after everything posted before it.
inline void PostToWindow(QObject* Target, std::function<void()> Body)
{
    auto* Call = new TWindowCall(std::move(Body));
    HandOver(Call);
    QCoreApplication::postEvent(Target, Call);
}

}  // namespace dz
