#include "session/session_control.h"

uint32_t sessionFlags = 0;
uint32_t gameSpeed = 1;
