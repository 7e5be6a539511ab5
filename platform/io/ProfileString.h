#pragma once

#include <QString>

// The two profile-file functions over an INI file: sections in square brackets, lines of key=value.
// Section and key names are compared without regard to case; lines end CR LF, the text is UTF-8.
namespace profile {

// Copies the value of key in section (or the default when the file, the section or the key is missing)
// into buffer, at most bufferSize - 1 characters, and returns the number of characters copied.
int GetPrivateProfileString(const QString &section, const QString &key, const QString &defaultValue,
                            QString &buffer, int bufferSize, const QString &fileName);

// Sets key in section to value, creating the file, the section or the key when missing; every other line of
// the file stays as it was. Returns false when the file cannot be written.
bool WritePrivateProfileString(const QString &section, const QString &key, const QString &value,
                               const QString &fileName);

} // namespace profile
