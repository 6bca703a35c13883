#pragma once
// An object of each thread's own that out of memory cannot turn into an abort of the program.
//
// A thread_local object with a destructor has it registered with the C library on its first use in a thread, and
// that registration allocates: where it fails, the C library ends the whole program ("failed to register TLS
// destructor"), with no chance to say why. ThreadOwn<T>() makes the thread's object with new instead (out of memory
// raises std::bad_alloc, as anywhere else) and has it destroyed when the thread ends through a key of the threads
// library, whose slot of a thread takes no allocation.

#include <pthread.h>

#include <memory>
#include <new>

namespace platform {

/// The calling thread's object of type T, value-initialised on its first use in the thread and destroyed when the
/// thread ends (the main thread's lives until the program ends). Out of memory raises std::bad_alloc.
template <class T>
T& ThreadOwn()
{
    static const pthread_key_t key = [] {
        pthread_key_t made{};
        if (::pthread_key_create(&made, [](void* object) { delete static_cast<T*>(object); }) != 0) {
            throw std::bad_alloc();
        }
        return made;
    }();
    thread_local T* own = nullptr;  // no destructor: nothing is registered for it
    if (own == nullptr) {
        auto made = std::make_unique<T>();
        if (::pthread_setspecific(key, made.get()) != 0) {
            throw std::bad_alloc();
        }
        own = made.release();
    }
    return *own;
}

}  // namespace platform
