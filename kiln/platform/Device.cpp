/*
 * Asks HostServices for the screen's DPI and accepts the accelerometer, screen and vibration calls
 * without acting on them.
 */
#include "platform/Device.h"

#include "platform/linux/HostServices.h"

namespace kiln {

int Device::getDPI()
{
    return HostServices::getScreenDPI();
}

void Device::setAccelerometerEnabled(bool /*isEnabled*/)
{
}

void Device::setAccelerometerInterval(float /*interval*/)
{
}

void Device::setKeepScreenOn(bool /*value*/)
{
}

void Device::vibrate(float /*duration*/)
{
}

} // namespace kiln
