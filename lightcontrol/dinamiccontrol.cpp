#include "dinamiccontrol.h"

struct DinamicUI DinamicUI;

// Building the LED rows is not done yet: the panel keeps the controls it was loaded with.
void DinamicControl_AddGroupLeds(struct DinamicUI* /*record*/, int /*panel*/, int /*n*/) {}
