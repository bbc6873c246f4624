// The floor an idle program with two 50 ms cycles cannot go below: two threads that do nothing but
// sleep 50 ms in a loop, as the send and receive threads sleep between their turns. Runs until it
// is killed; bench/idle_compare.py measures it beside the program.
#include <chrono>
#include <pthread.h>
#include <thread>

int main() {
    auto sleeper = [] {
        pthread_setname_np(pthread_self(), "sleeper");
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    std::thread first(sleeper);
    std::thread second(sleeper);
    first.join();
    second.join();
    return 0;
}
