// Linked into the end-to-end test programs of the sanitizer build only (not into the app or the
// helper programs they start). Those programs talk to the desktop through glib-based libraries
// (libatspi), which are built without frame pointers: only the slow unwinder gives what they
// allocate a stack that a leak suppression can match. ASAN_OPTIONS from the environment still
// applies on top of this.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
