#pragma once

// Tells the user when the saved circuits cannot be read or saved, in an
// alert they can act on: at start, when the preferences file could not be
// read and was kept aside (the designer then starts without its circuits);
// and when a save fails, with the system's reason, once for each run of
// failed saves; a save that works again re-arms it. The preferences store
// leaves the file on disk as it was and writes everything again with the
// next change.
class StorageAlerts
{
public:
    // Shows the start alert when it is due and watches the saves from now
    // on. Once the director has its GL view, so that the alerts show in the
    // window.
    static void install();
};
