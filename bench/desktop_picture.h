#pragma once
// A made-up but realistic desktop, the same on every run: a wallpaper photo, windows with
// title bars, lines of text, icons and a photo in a viewer. PNG and JPEG sizes and times on it
// are close to those on a real desktop, unlike noise or flat colour.
#include <QImage>

QImage makeDesktopPicture(int width, int height);
