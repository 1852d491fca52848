// A HardSID library of our own for the tests: it reports two devices, logs
// every call and answers a read with 0x80 | device << 5 | register. Built
// in variants that lack one entry point (STANDIN_LACKS_<name>).

#include <cstdint>

#include "standin_log.h"

STANDIN_EXPORT uint8_t GetHardSIDCount()
{
    standin_log("GetHardSIDCount");
    return 2;
}

STANDIN_EXPORT void InitHardSID_Mapper() { standin_log("InitHardSID_Mapper"); }

STANDIN_EXPORT void MuteHardSID_Line(int mute) { standin_log("MuteHardSID_Line %d", mute); }

STANDIN_EXPORT uint8_t ReadFromHardSID(uint8_t device, uint8_t reg)
{
    standin_log("ReadFromHardSID %u %02x", device, reg);
    return static_cast<uint8_t>(0x80 | device << 5 | reg);
}

#ifndef STANDIN_LACKS_SetDebug
STANDIN_EXPORT void SetDebug(int on) { standin_log("SetDebug %d", on); }
#endif

#ifndef STANDIN_LACKS_WriteToHardSID
STANDIN_EXPORT void WriteToHardSID(uint8_t device, uint8_t reg, uint8_t value)
{
    standin_log("WriteToHardSID %u %02x %02x", device, reg, value);
}
#endif
