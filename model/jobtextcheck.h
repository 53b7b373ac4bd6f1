// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef JOBTEXTCHECK_H
#define JOBTEXTCHECK_H

#include <QString>

// Looks through a job's text for the first control byte a job may not hold.
//
// A job goes to the machine byte for byte, and the flow-control and mode
// bytes (0x11 to 0x14 among them) act on the controller the moment they
// arrive, wherever they stand: one in a dropped file would switch the
// controller's mode or forge a request for credit in the middle of the job.
// Tab, carriage return and line feed are the only control bytes G-code text
// has any use for; every other byte below 0x20, and DEL, makes the whole job
// unfit to send.
//
// Lines and columns count from 1; a line ends at a line feed, a carriage
// return, or a carriage return followed by a line feed. Columns count the
// characters of the line as the text box shows them.
class JobTextCheck
{
public:
    explicit JobTextCheck(const QString &text);

    // True when the text holds no forbidden byte.
    bool isClean() const { return line == 0; }
    // Where the first forbidden byte stands, and its value; 0 when clean.
    int lineNumber() const { return line; }
    int columnNumber() const { return column; }
    int byteValue() const { return value; }
    // Names the byte and its place ("control byte 0x13 at line 2, column
    // 5"); empty when clean.
    QString where() const;
    // The refusal of the job, for the user; empty when clean.
    QString message() const;

    static bool isForbidden(ushort character);

private:
    int line = 0;
    int column = 0;
    int value = 0;
};

#endif // JOBTEXTCHECK_H
