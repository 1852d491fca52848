// VIC-II register stores and reads with their mid-line effects; the
// entry points are declared in video/vicii/vicii.h.
#pragma once
