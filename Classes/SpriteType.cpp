/*
 * Gives each part kind its image path, in the order of SpriteType's values.
 */
#include "SpriteType.h"

const std::string g_sParts[kSpriteTypeCount] = {
    "res/circuit_start.png", "res/circuit_straight.png", "res/circuit_corner.png", "res/circuit_wave.png",
    "res/circuit_slope.png", "res/circuit_bank.png",     "res/circuit_changer.png", "res/circuit_jump.png",
};
