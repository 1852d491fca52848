// What the CPUs and the machine call of the machine-code monitor.
#pragma once

// The record a CPU gives the monitor: fifteen words, filled by the CPU.
struct mon_interface {
    void *words[15];
};

void mon_shutdown();
