#pragma once

// The director's statistics glyphs: a PNG image made by tools/make_fps_images.py.
extern const unsigned char kl_fps_images_png[];
// Bytes.
extern const unsigned int kl_fps_images_len;
