#pragma once
// The control-name engine: its one global record `MainWork`, the two panel records it holds, and
// the engine's operations.
//
// Decoding (MainWorking_InitAllControls) turns the constant names of a panel's controls into
// command groups, periodic groups and reply bindings of a panel record; the control callbacks
// mark the records for sending; the send thread turns them into command lines and the receive
// thread shows reply lines in the bound controls.
//
// A record type and its one global instance share their name (`MainWork`, `BufWork`, ...): after
// the record's declaration the name means the instance, and the type is written `struct MainWork`.
//
// Threads and shared state:
//  - User-interface thread: decoding, every control callback, INIT_POINTERS, opening and closing
//    the secondary dialog. Send thread: reads the tables and the queues, frees queue and raw
//    slots, clears sendAll, writes nextDue of periodic groups. Receive thread: reads the reply
//    bindings, writes identified and ledCount. Spectrum thread: queues letters through
//    MainWorking_AddToBuf.
//  - Flags and slots that several threads touch without a lock are std::atomic: panel, sendAll,
//    queue and rawSend of a panel record; ledCount, stop, the running flags, identified,
//    sendEnabled, masterCtrl, pollPeriodMs, exposeTime and debugTimeOrigin of MainWork.
//  - The tables of both panel records (groups, periodic, replies and their counts, including the
//    factor and option slots that the "5_" and "5O_" controls update) are guarded by
//    MainWork.tablesLock. Decoding builds the new tables aside and installs them under the lock in
//    one step, so the send and receive threads, which decode runs beside after identification,
//    see either the old or the new tables, never a half-built one. Readers hold the lock only
//    while they copy what they need (a group, the bindings) and never while they write to the
//    port or wait; the user-interface thread therefore never waits for the device. The send thread
//    writes nextDue of periodic groups under the lock; every other table write happens on the
//    user-interface thread, which may therefore read the tables without the lock. No other lock
//    is taken while tablesLock is held, except the user-interface model's own.
//  - The letter queue has two writers (on-demand callbacks on the user-interface thread, the
//    spectrum thread); they serialise through the queue lock UsingCritical (envelop.h) once its
//    created flag is 1. The send thread frees queue slots without it.

#include "ctrlaccess.h"

#include "cvi/userint.h"

#include <atomic>
#include <mutex>
#include <string>

constexpr int MAINWORKING_MAX_GROUPS = 16;                   // command groups per panel record
constexpr int MAINWORKING_MAX_PERIODIC = 16;                 // periodic groups per panel record
constexpr int MAINWORKING_MAX_REPLIES = 10;                  // reply bindings per panel record
constexpr int MAINWORKING_MAX_PARAMS = 32;                   // parameters per command group
constexpr int MAINWORKING_QUEUE_SLOTS = 5;                   // queued on-demand letters per panel record
constexpr int MAINWORKING_RAW_SLOTS = 5;                     // raw-text slots per panel record
constexpr int MAINWORKING_NAME_SIZE = ctrlaccess::kNameSize; // the room constant names are read into
// A parameter's value text (MainWorking_GetCtrlValAsChar) is written into a buffer of this size:
// the send cycle's line buffer; a longer control text is cut to fit.
constexpr int MAINWORKING_VALUE_TEXT_SIZE = 250;

// flags of a CommandGroup
constexpr int MAINWORKING_FLAG_ON_DEMAND = 1;  // sent only when its letter is in the panel's queue
constexpr int MAINWORKING_FLAG_SEND_TWICE = 8; // sent a second time in every send cycle

namespace mainworking {
// Names a parameter slot of a command group.
constexpr bool validParamIndex(int index) {
    return index >= 0 && index < MAINWORKING_MAX_PARAMS;
}
} // namespace mainworking

// One command: a letter followed by the values of its parameters. The parameters in use run from
// index 0 up to the first slot whose ctrl is 0.
struct CommandGroup {
    char letter;
    float factor[MAINWORKING_MAX_PARAMS];   // 1.0 when decoded, or a "5_" control's value; 0 and 1 leave
                                            // the letter scaling in force
    char type[MAINWORKING_MAX_PARAMS];      // 'D' integer, 'F' float, 'S' text, '0' empty field
    int waitAck;                            // 1: paced against the previous reply
    int ctrl[MAINWORKING_MAX_PARAMS];       // control id of each parameter
    int enableCtrl[MAINWORKING_MAX_PARAMS]; // on/off ("1_") control of each parameter, 0 = none
    int flags;                              // MAINWORKING_FLAG_*
    int periodMs;                           // periodic groups only
    double nextDue;                         // periodic groups only: clock seconds of the next send
};

// A single-letter command sent again one period after each send while its on/off control is on.
// Uses letter, type[0], ctrl[0] (the period's control), enableCtrl[0], waitAck (0), factor[0] (0.0),
// periodMs and nextDue; everything else stays 0.
using PeriodicGroup = CommandGroup;

// A control that shows what reply lines of one letter carry.
struct ReplyBinding {
    char letter; // reply letter; '3' marks the debug window's text box
    char type;   // 'D' integer, 'S' text, other letters show nothing
    int index;   // field index, -1 = whole line; for isOUO the digit the reply's second character carries
    int isOUO;   // 1: reply form letter, digit, text
    int ctrl;    // the bound control
    int option;  // a "5O_" control's value; for '3' non-zero keeps the text box's scroll position
};

struct MainWork;
struct MenuWorking;

// What decoding produced for one panel, and the small queues through which callbacks and the
// spectrum thread ask the send thread for work.
// Invariants: decoding rebuilds groups, periodic, replies and their counts from scratch; it never
// touches panel, queue, rawSend or owner and changes sendAll only by setting it to 1. Each queue slot
// holds 0 or one letter (first free slot first; a letter may stand twice); rawSend fills from slot
// 0 up.
struct PanelWork {
    std::atomic<int> panel;   // panel handle, 0 = record not in use
    std::atomic<int> sendAll; // 1 = a send cycle is requested for this panel
    int groupCount;           // 0..16, tablesLock
    int replyCount;           // 0..10, tablesLock
    int periodicCount;        // 0..16, tablesLock
    CommandGroup groups[MAINWORKING_MAX_GROUPS];
    PeriodicGroup periodic[MAINWORKING_MAX_PERIODIC];
    ReplyBinding replies[MAINWORKING_MAX_REPLIES];
    struct MainWork* owner;
    std::atomic<char> queue[MAINWORKING_QUEUE_SLOTS]; // letters of on-demand groups, 0 = free
    std::atomic<int> rawSend[MAINWORKING_RAW_SLOTS];  // ids of controls whose text goes out unchanged
};

// The engine's operations, in slot order; the program calls them through this table.
struct MainWorkingOperations {
    int (*InitAllControls)(PanelWork* record, int panel, struct MenuWorking* menu);      // 1
    void (*InitAllControlsBegin)(PanelWork* record, int panel);                          // 2
    void (*ArriveOutBuf)(int ignored, const char* text, unsigned len);                   // 3
    void (*SendInComands)(struct MainWork* engine);                                      // 4
    int (*GetCtrlValAsInt)(int panel, int index, CommandGroup* group);                   // 5
    int (*GetCtrlValAsChar)(int panel, int index, CommandGroup* group, char* dst);       // 6
    int (*SetCtrlValAsChar)(int panel, ReplyBinding* binding, const char* text);         // 7
    void (*CheckVersionStatus)(struct MainWork* engine, const char* line, int length);   // 8
    int (*GetIdCtrlFromName)(PanelWork* record, const char* name);                       // 9
    CtrlCallbackPtr BrowseCB;                                                            // 10
    CtrlCallbackPtr QuitCallback;                                                        // 11
    CtrlCallbackPtr CallBackAllIN;                                                       // 12
    CtrlCallbackPtr Resize;                                                              // 13
    CtrlCallbackPtr DEBUG_OPT;                                                           // 14
    CtrlCallbackPtr Mapping;                                                             // 15
    void (*CloseOtherPanel)(struct MainWork* engine);                                    // 16
    int (*InitOtherPanel)(struct MainWork* engine, struct MenuWorking* menu, int panel); // 17
};

struct MainWork {
    std::atomic<int> ledCount; // LEDs the device reported at identification
    int ledLeftPixCtrl;        // last decoded "LED_LEFTPIX" control, 0 = none (user-interface thread)
    std::atomic<int> stop;     // 1 asks the send and receive threads to end
    std::atomic<int> sendThreadRunning;
    std::atomic<int> receiveThreadRunning;
    PanelWork mainRecord;   // the main panel
    PanelWork dialogRecord; // the secondary dialog; its panel is 0 while none is open
    std::atomic<int> identified;
    std::atomic<int> sendEnabled;  // the master switch; while 0 nothing but identification is sent
    std::atomic<int> masterCtrl;   // the "2_ALL" control, 0 = none
    std::atomic<int> pollPeriodMs; // last decoded "TIME" control's value, 0 = no poll
    std::atomic<int> exposeTime;   // -1 until main has read it
    std::atomic<double> debugTimeOrigin;
    MainWorkingOperations operations;
    std::mutex tablesLock; // protects the tables and counts of mainRecord and dialogRecord
};

extern struct MainWork MainWork;

// ---- initialisation ----------------------------------------------------------------------------
// Called once by main before anything else of the engine is used (user-interface thread).
void MainWorking_INIT_POINTERS(void);

// ---- decoding (mainworking_decode.cpp) -----------------------------------------------------------
// Decodes the constant names of panel's controls into record (whose panel must already be panel).
// menu is given only for a secondary dialog. Returns 1 when a control that reached the letter stage
// has "_ONE" in its name, else 0.
int MainWorking_InitAllControls(PanelWork* record, int panel, struct MenuWorking* menu);

// ---- values (mainworking_values.cpp) -------------------------------------------------------------
// The integer value of parameter index's control, scaled like a 'D' value: by the group's factor
// when it is neither 0 nor 1, else by the letter ('P': 0..100 -> 0..4095, 'I': 0..100 -> 0..1023).
// The control is read in its own data type and truncated toward zero; 0 when it holds no value.
// group is the caller's (a copy, or a table it holds tablesLock for). Any thread.
int MainWorking_GetCtrlValAsInt(int panel, int index, CommandGroup* group);
// The value text of parameter index at dst (MAINWORKING_VALUE_TEXT_SIZE bytes): 'D' and 'F' the
// scaled integer ("%d"), 'S' the control's text, '0' an empty text; any other type writes nothing.
// Returns the result of reading the control (0 or a negative UIE code). Any thread.
int MainWorking_GetCtrlValAsChar(int panel, int index, CommandGroup* group, char* dst);
// Shows text in the binding's control: 'D' the integer at its start (atoi), 'S' the text; any
// other type changes nothing. Returns the user-interface library's result (0 when nothing is set).
// Any thread.
int MainWorking_SetCtrlValAsChar(int panel, ReplyBinding* binding, const char* text);

// ---- control callbacks (mainworking_callbacks.cpp; user-interface thread) -------------------------
// Each acts on EVENT_COMMIT only and returns 0 (MainWorking_Resize: 1 after resizing).
int CVICALLBACK MainWorking_CallBackAllIN(int panel, int control, int event, void* callbackData,
                                          int eventData1, int eventData2);
int CVICALLBACK MainWorking_CallBackSetSend(int panel, int control, int event, void* callbackData,
                                            int eventData1, int eventData2);
int CVICALLBACK MainWorking_ControNmPointer(int panel, int control, int event, void* callbackData,
                                            int eventData1, int eventData2);
int CVICALLBACK MainWorking_UpdateValOtherCnrl(int panel, int control, int event, void* callbackData,
                                               int eventData1, int eventData2);
// callbackData is the address of a factor slot (float, for a "5_" control) or an option slot
// (int, for a "5O_" control) of a panel record; the control's name says which.
int CVICALLBACK MainWorking_Mapping(int panel, int control, int event, void* callbackData, int eventData1,
                                    int eventData2);
int CVICALLBACK MainWorking_Resize(int panel, int control, int event, void* callbackData, int eventData1,
                                   int eventData2);

// Queues the letter of name (character 0, or 2 when character 0 is a digit) in record's queue from
// the calling thread (the spectrum thread): 1 when a free slot was found, 0 when the queue was full.
int MainWorking_AddToBuf(PanelWork* record, const char* name);
// Sets the dimmed state of every visible control of the main panel but except.
void MainWorking_SetDimmedAll(struct MainWork* engine, int except, int dimmed);
// Id of the first control of record's panel whose constant name equals name exactly, or -1.
int MainWorking_GetIdCtrlFromName(PanelWork* record, const char* name);

// ---- receive ring entry (mainworking.cpp) ------------------------------------------------------------
// Puts a text line into the receive ring (len cut to 8 bits); nothing in the program calls it.
void MainWorking_ArriveOutBuf(int ignored, const char* text, unsigned len);

// ---- secondary dialog (mainworking_dialog.cpp; user-interface thread) --------------------------------
// Makes panel the dialogRecord and decodes it with menu; returns the decoder's result (0 and
// nothing changed for a panel handle below 1).
int MainWorking_InitOtherPanel(struct MainWork* engine, struct MenuWorking* menu, int panel);
// Forgets the dialog: panel, counts and sendAll 0, debug window forgotten, queue and rawSend empty.
void MainWorking_CloseOtherPanel(struct MainWork* engine);

// ---- configuration file (mainworking_config.cpp; user-interface thread) ---------------------------
// Stores the product choice of the panel record that holds the save button: Key := "Morrowick.uir"
// unless its V_D_OUO_2 check box is 0 ("DINAMIC_LEDS.uir"); Power := the open port (mode 1) or the
// port chosen in its COM_POWER ring (mode 2, only when a COM item is chosen). Any other mode writes
// nothing. Returns 1, whether the file took the entries or not.
int MainWorking_SaveCnfig(unsigned mode, PanelWork* record);
namespace mainworking {
// MainWorking_SaveCnfig, checked: every entry written is read back. True when the file holds the
// choice (or the mode writes nothing); false with the system's reason in *reason when an entry did
// not reach the file, and the entries after it are then not written.
bool saveChoice(unsigned mode, PanelWork* record, std::string* reason);
} // namespace mainworking
// Rewrites every entry of the "SAVE" section that names a parameter control of the main panel's
// command groups with that control's own (unscaled) value; every other entry keeps its value. A
// file that cannot be written (read-only, or its folder) is left as it is, and one line on
// standard error names it and the reason. Returns 1.
int MainWorking_SaveToIni(void);

// ---- connect, send and receive cycle (mainworking_connect.cpp, mainworking_send.cpp,
// mainworking_receive.cpp) --------------------------------------------------------------------------
// The connect step (user-interface thread): decode the main panel, restore saved values, send the
// one-time commands, then start the send and receive threads. Threads of a previous connection
// that still run are asked to end and waited for first, so that every connect starts a fresh pair
// and a new port always gets its identification request.
void MainWorking_InitAllControlsBegin(PanelWork* record, int panel);
// Restores the "SAVE" entries of the configuration file into record's panel; with sendOneTime 1
// also sends the panel's one-time commands ("_ONE" controls). User-interface thread.
void MainWorking_InitSaveAndSendOne(PanelWork* record, int sendOneTime);
// Value text of the command-group parameter whose control has exactly this constant name: 1 and the
// text at dst (MAINWORKING_VALUE_TEXT_SIZE bytes), or -1 and an empty text.
int MainWorking_GetValFromCtrName(PanelWork* record, const char* name, char* dst);
// The send thread (data: MainWork): identification requests, then 50 ms cycles until stop is set or
// identified is cleared; clears sendThreadRunning and returns 0 when it ends.
int CVICALLBACK DataAcqThreadInFunction(void* data);
// One send cycle over the main panel's record and, when requested, the dialog's (send thread).
void MainWorking_SendInComands(struct MainWork* engine);
// The receive thread (data: MainWork): one line of the receive ring every 50 ms, to identification
// until identified, then to the dispatch; takes no line once stop is set; clears
// receiveThreadRunning and returns 0 when it ends.
int CVICALLBACK DataAcqThreadOutFunction(void* data);
// Identification from a reply line while identified is 0 (receive thread).
void MainWorking_CheckVersionStatus(struct MainWork* engine, const char* line, int length);
// Sleeps 200 ms on a pool thread; its end runs Callback on the user-interface thread.
int CVICALLBACK IdentifyDelayFunction(void* data);
// Completes identification on the user-interface thread: LED controls, a second decode of the main
// panel, saved values and one-time commands, the main panel's full size.
void CVICALLBACK Callback(int pool, int functionId, unsigned int event, int value, void* data);
// On commit: write the saved control values back and end the event loop.
int CVICALLBACK MainWorking_QuitCallback(int panel, int control, int event, void* callbackData,
                                         int eventData1, int eventData2);
