#pragma once

// Lines on standard output for the start and scale benchmarks, each once
// the frame that shows it is on the screen: "<what> <ms> ms after launch,
// <MB> MB resident". Only when the environment variable
// TOLVARUN_REPORT_START is set; a user's run prints nothing.
//
// - "first frame": the first frame;
// - "list shown": the first frame with the saved-circuit list open, its
//   entries' row clear of the side menu, and a picture (or the placeholder
//   of an unreadable one) on every entry in view;
// - "list at far end": the first such frame with the list scrolled to its
//   far end (or bouncing beyond it).
class StartReport
{
public:
    // Watches the director's frames from now on; call once the scene runs.
    static void armIfAsked();
    // Called at every frame that shows the list complete, while the frame
    // is made; only the first call of each counts.
    static void listShown();
    static void listAtFarEnd();

    // Milliseconds since the kernel started this process (10 ms steps, the
    // kernel's clock ticks); negative when it cannot be read.
    static double millisecondsSinceLaunch();
    // The resident memory of this process in megabytes; 0 when unknown.
    static double residentMegabytes();

private:
    static bool asked();
    // Prints the line at the given "before update" event from now on.
    static void reportAtSwap(const char* what, int beforeUpdates);
    static void reportOnce(bool* reported, const char* what);
};
