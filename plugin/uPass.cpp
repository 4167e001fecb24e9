/*
 * Supplies the plug-in's fixed date-time, encoded through EncodeDateTime on each call.
 */
#include "plugin/uPass.h"

TDateTime TombrelDate() { return EncodeDateTime(2012, 4, 3, 14, 15, 9, 0); }
