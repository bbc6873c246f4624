// The floor an idle program with two 50 ms cycles cannot go below: two threads that do nothing but
// sleep 50 ms in a loop, as the send and receive threads sleep between their turns. Runs until it
// is killed; bench/idle_compare.py measures it beside the program.
//
// Started together, the two threads wake together, and the second wake-up of each pair costs far
// less than the first (the core is awake already). `--offset-ms N` starts the second thread N ms
// after the first, so that they wake apart, as two independent cycles do.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>

int main(int argc, char** argv) {
    int offsetMs = 0;
    if (argc == 3 && std::strcmp(argv[1], "--offset-ms") == 0) {
        offsetMs = std::atoi(argv[2]);
    }
    auto sleeper = [] {
        pthread_setname_np(pthread_self(), "sleeper");
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    std::thread first(sleeper);
    std::this_thread::sleep_for(std::chrono::milliseconds(offsetMs));
    std::thread second(sleeper);
    first.join();
    second.join();
    return 0;
}
