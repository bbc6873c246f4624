#pragma once
// The test tool's resources: dialog template 102, icon 128, and the control ids.

constexpr unsigned IDD_QUILLOTREN_DIALOG = 102;
constexpr unsigned IDR_MAINFRAME = 128;

constexpr int IDC_SEND = 1001;
constexpr int IDC_READAVAILABLE = 1002;
constexpr int IDC_READ1 = 1004;
constexpr int IDC_READ10 = 1005;
constexpr int IDC_Z = 1006;
constexpr int IDC_OPENPORT = 1008;
constexpr int IDC_SENDTEXT = 1013;
constexpr int IDC_CLOSEPORT = 1014;
constexpr int IDC_CLEARTEXT = 1016;
constexpr int IDC_PORTS = 1017;
constexpr int IDC_RECEIVED = 1023;
constexpr int IDC_SENTTEXT = 1025;

// Registers the template and the icon with the dialog framework (once; later calls do nothing).
void RegisterQuillotrenResources();

const char* const* QuillotrenIcon32();
const char* const* QuillotrenIcon16();
