// The pictures of the demo program folder: the Slate skin, the light status
// images and the simulated music servers' album covers, each painted at its
// design size.
#pragma once

#include <QImage>
#include <QString>

#include <vector>

namespace keystrel::art {

struct Picture
{
    QString path; // relative to the program folder, '/'-separated
    QImage image;
};

// Every picture in a fixed order; painting uses no clock and no randomness,
// so two runs give the same pixels.
std::vector<Picture> paintPictures();

// The README placed beside the skin pictures.
QString skinReadme();

// Writes the pictures and the README below programDir, creating folders as
// needed. On failure returns false and describes the first failure in error.
bool writePictures(const QString &programDir, const std::vector<Picture> &pictures, QString *error);

} // namespace keystrel::art
