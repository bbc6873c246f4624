#pragma once
// String functions of the C run-time that the programs call and the C library here lacks.
// Threads: any thread.

// Compares two strings without regard to ASCII letter case: < 0, 0 or > 0 as a comes before, equals
// or comes after b.
int _stricmp(const char* a, const char* b);
