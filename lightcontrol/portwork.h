#pragma once
// The serial port module (`PortWork`): opening a COM port, writing one command line, closing.
// Threads: writes come from the send, receive and user-interface threads.

struct PortWork {
    int port; // number of the open COM port, -1 while none is open
    char* line;
    int capacity;
    int (*Init)(struct PortWork* record, int port);
    int (*Write)(struct PortWork* record, const char* text, int pacing);
    int (*Close)(struct PortWork* record);
};

extern struct PortWork PortWork;

void PortWork_INIT_POINTERS(void);
// 1 = open, 0 = failed.
int PortWork_Init(struct PortWork* record, int port);
// -1 refused by pacing, 1 no port open (nothing sent), else the platform write's result.
int PortWork_Write(struct PortWork* record, const char* text, int pacing);
// Always 1.
int PortWork_Close(struct PortWork* record);
