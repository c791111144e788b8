// libstdc++ is not instrumented: the reference count of an exception handed over through a std::future is
// invisible to ThreadSanitizer, which then sees the last owner's free race with the catcher's read.
// Outside ThreadSanitizer builds the hook is never called.
extern "C" const char* __tsan_default_suppressions() {
    return "race:std::__exception_ptr::exception_ptr::_M_release\n"
           "race:__cxa_free_exception\n";
}
