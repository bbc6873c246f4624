// A small library that the library-loading tests load by name from beside the test.
extern "C" int orris_test_answer() {
    return 42;
}
