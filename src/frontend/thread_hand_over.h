// Marks the hand-over of data from the worker to the UI thread through Qt's
// event queue. The queue's own locking lives in Qt's compiled code, which
// ThreadSanitizer cannot see; these marks tell it what that locking orders.
// They compile to nothing in other builds.
#pragma once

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

}  // namespace dz
