// A picture of the screen in the form its file name asks for: FILE.html a
// web page, FILE.png an image, anything else the text dump.
#pragma once

#include <string>

#include "platform/host/vpc/screen_image.h"

enum class PictureKind { Text, Html, Png };

// By the name's extension, without regard to case.
PictureKind PictureKindFor(const std::string& path);

// Writes the picture to `path`; a text picture also writes its attributes
// to `attrPath` when one is named. False with "PATH: reason".
bool WriteScreenPicture(const ScreenImage& screen, const std::string& path,
                        const std::string& attrPath, std::string* error);

// The screen the user last saw: a run that cleared the screen on its way
// out and drew nothing after leaves the screen from before the clear.
// `cleared` tells whether that happened.
const ScreenImage& LastShownScreen(const ScreenImage& now, const ScreenImage& beforeClear,
                                   const ScreenImage& afterClear, bool* cleared);
