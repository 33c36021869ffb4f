#pragma once

// A line on standard output once the first frame is on the screen, for the
// start benchmark: "first frame <ms> ms after launch, <MB> MB resident".
// Only when the environment variable TOLVARUN_REPORT_START is set; a user's
// run prints nothing.
class StartReport
{
public:
    // Watches the director's frames from now on; call once the scene runs.
    static void armIfAsked();

    // Milliseconds since the kernel started this process (10 ms steps, the
    // kernel's clock ticks); negative when it cannot be read.
    static double millisecondsSinceLaunch();
    // The resident memory of this process in megabytes; 0 when unknown.
    static double residentMegabytes();
};
