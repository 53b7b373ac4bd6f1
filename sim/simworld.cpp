// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "simworld.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace {

constexpr double Pi = 3.14159265358979323846;
// The sensor's noise, in grey levels either way.
constexpr int NoiseAmplitude = 6;
// Outside the bed the camera sees the machine's dark frame.
const QRgb Frame = qRgb(58, 58, 62);
// The largest bed picture taken in, in pixels.
constexpr int MaxBedPixels = 40 * 1000 * 1000;

// Capitals of a stroke font on a 4 x 6 grid (y up), each stroke a run of
// points: the simulator draws its words without the platform's fonts.
const std::map<char, const char *> &strokeFont()
{
    static const std::map<char, const char *> font = {
        {'A', "00 04 26 44 40|03 43"},
        {'B', "00 06 36 45 44 33 03|33 42 41 30 00"},
        {'C', "46 06 00 40"},
        {'E', "46 06 00 40|03 33"},
        {'H', "00 06|40 46|03 43"},
        {'I', "20 26|16 36|10 30"},
        {'L', "06 00 40"},
        {'M', "00 06 23 46 40"},
        {'N', "00 06 40 46"},
        {'O', "00 06 46 40 00"},
        {'P', "00 06 46 43 03"},
        {'R', "00 06 46 43 03 40"},
        {'S', "46 06 03 43 40 00"},
        {'T', "06 46|20 26"},
        {'V', "06 20 46"},
        {'W', "06 10 23 30 46"},
    };
    return font;
}

// Draws a word with its lower left corner at (x, y) in the picture's pixels,
// letters height pixels high.
void drawWord(QPainter &painter, const QString &word, QPointF at, double height)
{
    const double unit = height / 6.0;
    for (const QChar letter : word) {
        const auto glyph = strokeFont().find(letter.toLatin1());
        if (glyph != strokeFont().end()) {
            for (const QString &stroke : QString::fromLatin1(glyph->second).split('|')) {
                QPainterPath path;
                const QStringList points = stroke.split(' ');
                for (int i = 0; i < points.size(); ++i) {
                    const QPointF p(at.x() + points[i][0].digitValue() * unit,
                                    at.y() - points[i][1].digitValue() * unit);
                    if (i == 0)
                        path.moveTo(p);
                    else
                        path.lineTo(p);
                }
                painter.drawPath(path);
            }
        }
        at.rx() += 6 * unit;
    }
}

struct Words
{
    std::vector<double> g;
    std::vector<double> m;
    std::map<char, double> values;
    bool has(char letter) const { return values.count(letter) != 0; }
    double value(char letter) const { return values.at(letter); }
};

// The words of a line, comments left out; false for a line that is no
// G-code (a word without a number).
bool readWords(const QByteArray &line, Words *words)
{
    int i = 0;
    const int n = line.size();
    while (i < n) {
        const char c = line.at(i);
        if (c == ';')
            break;
        if (c == '(') {
            const int end = line.indexOf(')', i);
            i = end < 0 ? n : end + 1;
            continue;
        }
        const char letter = char(std::toupper(static_cast<unsigned char>(c)));
        if (letter < 'A' || letter > 'Z') {
            ++i;
            continue;
        }
        int j = i + 1;
        while (j < n && (line.at(j) == ' ' || line.at(j) == '\t'))
            ++j;
        int k = j;
        while (k < n
               && (std::isdigit(static_cast<unsigned char>(line.at(k))) || line.at(k) == '.'
                   || line.at(k) == '-' || line.at(k) == '+'))
            ++k;
        bool ok = false;
        const double value = line.mid(j, k - j).toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return false;
        if (letter == 'G')
            words->g.push_back(value);
        else if (letter == 'M')
            words->m.push_back(value);
        else
            words->values[letter] = value;
        i = k;
    }
    return true;
}

bool isCode(double value, double code)
{
    return std::abs(value - code) < 1e-6;
}

QJsonArray pointJson(const QPointF &p)
{
    return QJsonArray {p.x(), p.y()};
}

} // namespace

SimWorld::SimWorld()
    : material(defaultBed())
    , random(1)
{
}

QImage SimWorld::defaultBed()
{
    const int width = int(BedWidth * MaterialPerMm);
    const int height = int(BedHeight * MaterialPerMm);
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int row = 0; row < height; ++row) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(row));
        const double y = row / double(MaterialPerMm);
        for (int col = 0; col < width; ++col) {
            const double x = col / double(MaterialPerMm);
            // Growth rings running along X, bent slowly, with fine pores.
            const double ring
                = y + 2.5 * std::sin(x * 0.021 + 1.3) + 0.8 * std::sin(x * 0.07 + y * 0.05);
            const double grain = 0.5 + 0.5 * std::sin(2 * Pi * ring / 1.9);
            state = state * 1664525u + 1013904223u;
            const double pore = double(state >> 24) / 255.0;
            const double shade = 30 * grain * grain + 10 * pore;
            line[col] = qRgb(int(218 - shade), int(182 - 0.9 * shade), int(136 - 0.7 * shade));
        }
    }

    // Printed shapes and words, in millimetres from the bed's back left
    // corner (the picture's top left).
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(MaterialPerMm, MaterialPerMm);
    const QColor ink(35, 35, 40);
    painter.setPen(QPen(ink, 0.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(60, 60), 25, 25);
    painter.drawRect(QRectF(120, 30, 50, 35));
    painter.setBrush(QColor(190, 40, 35));
    painter.drawPolygon(QPolygonF({QPointF(210, 70), QPointF(250, 70), QPointF(230, 35)}));
    painter.setBrush(QColor(30, 70, 160));
    painter.drawEllipse(QPointF(255, 150), 14, 9);
    painter.setBrush(Qt::NoBrush);
    // Registration targets: a ring with a cross.
    for (const QPointF &target : printedTargets()) {
        const QPointF at(target.x(), BedHeight - target.y());
        painter.drawEllipse(at, 4, 4);
        painter.drawLine(at - QPointF(6, 0), at + QPointF(6, 0));
        painter.drawLine(at - QPointF(0, 6), at + QPointF(0, 6));
    }
    painter.setPen(QPen(ink, 0.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    drawWord(painter, QStringLiteral("LENSIVO"), QPointF(100, 100), 8);
    drawWord(painter, QStringLiteral("BIRCH PLY"), QPointF(30, 185), 6);
    drawWord(painter, QStringLiteral("LASER"), QPointF(190, 120), 5);
    return image;
}

std::vector<QPointF> SimWorld::printedTargets()
{
    return {QPointF(40, 38), QPointF(150, 78), QPointF(270, 178)};
}

bool SimWorld::loadBed(const QString &fileName, QString *error)
{
    QImageReader reader(fileName);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > MaxBedPixels) {
        *error = QStringLiteral("%1 is too large (%2 x %3 pixels)")
                     .arg(fileName)
                     .arg(size.width())
                     .arg(size.height());
        return false;
    }
    const QImage picture = reader.read();
    if (picture.isNull()) {
        *error = QStringLiteral("cannot read %1: %2").arg(fileName, reader.errorString());
        return false;
    }
    setBed(picture);
    return true;
}

void SimWorld::setBed(const QImage &picture)
{
    material = picture
                   .scaled(int(BedWidth * MaterialPerMm), int(BedHeight * MaterialPerMm),
                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_RGB32);
    defaultMaterial = false;
}

void SimWorld::seed(quint32 value)
{
    random.seed(value);
    noiseSeed = value;
}

void SimWorld::carryOut(const QByteArray &line, double nowMs)
{
    if (nowMs >= 0)
        advance(nowMs);
    Words words;
    if (!readWords(line, &words))
        return;
    bool home = false;
    bool machine = false;
    bool setsOffset = false;
    bool setsPosition = false;
    bool motionWord = false;
    for (const double g : words.g) {
        for (int code = 0; code <= 3; ++code) {
            if (isCode(g, code)) {
                motion = code;
                motionWord = true;
            }
        }
        if (isCode(g, 90))
            relative = false;
        else if (isCode(g, 91))
            relative = true;
        else if (isCode(g, 20))
            unit = 25.4;
        else if (isCode(g, 21))
            unit = 1.0;
        else if (isCode(g, 28) || isCode(g, 30))
            home = true;
        else if (isCode(g, 53))
            machine = true;
        else if (isCode(g, 10))
            setsOffset = true;
        else if (isCode(g, 92))
            setsPosition = true;
        for (int code = 54; code <= 59; ++code) {
            if (isCode(g, code))
                system = code - 54;
        }
    }
    for (const double m : words.m) {
        if (isCode(m, 3) || isCode(m, 4)) {
            laserSwitched = true;
            laserOn = true;
        } else if (isCode(m, 5)) {
            laserSwitched = true;
            laserOn = false;
        }
    }
    if (words.has('S'))
        power = words.value('S');
    if (words.has('F') && words.value('F') > 0)
        feed = words.value('F') * unit;

    if (setsOffset) {
        const int p = words.has('P') ? int(words.value('P')) : 0;
        if (words.has('L') && isCode(words.value('L'), 2) && p >= 1 && p <= 6) {
            QPointF &offset = systemOffsets[p - 1];
            if (words.has('X'))
                offset.setX(words.value('X') * unit);
            if (words.has('Y'))
                offset.setY(words.value('Y') * unit);
        }
        return;
    }
    if (setsPosition)
        return;
    if (home) {
        moveTo(storedPosition, 0, QPointF(), nowMs);
        return;
    }
    // A machine's own M code takes its axis words as parameters.
    if (!words.m.empty() && !motionWord)
        return;
    if (!words.has('X') && !words.has('Y'))
        return;
    const QPointF base = machine ? QPointF() : systemOffsets[system];
    QPointF target = commanded;
    const auto axis = [&](char letter, double current, double origin) {
        if (!words.has(letter))
            return current;
        return relative ? current + words.value(letter) * unit
                        : origin + words.value(letter) * unit;
    };
    target.setX(axis('X', commanded.x(), base.x()));
    target.setY(axis('Y', commanded.y(), base.y()));
    const QPointF centre = commanded
        + QPointF(words.has('I') ? words.value('I') * unit : 0.0,
                  words.has('J') ? words.value('J') * unit : 0.0);
    moveTo(target, motion, centre, nowMs);
}

QPointF SimWorld::settle(const QPointF &from, const QPointF &target)
{
    const QPointF step = target - from;
    if (step.x() != 0)
        directionX = step.x() > 0 ? 1 : -1;
    if (step.y() != 0)
        directionY = step.y() > 0 ? 1 : -1;
    QPointF error = lostSteps + QPointF(-directionX * backlash / 2, -directionY * backlash / 2);
    if (repeatability > 0) {
        std::normal_distribution<double> scatter(0.0, repeatability);
        error += QPointF(scatter(random), scatter(random));
    }
    return target + error;
}

void SimWorld::moveTo(const QPointF &target, int motionCode, const QPointF &centre, double nowMs)
{
    const QPointF start = commanded;
    const QPointF startError = actual - commanded;
    const QPointF end = settle(start, target);
    const QPointF endError = end - target;
    Motion m;
    m.burning = motionCode >= 1 && power > 0 && (laserOn || !laserSwitched);
    m.power = power;
    if (motionCode == 2 || motionCode == 3) {
        // The arc from start to target around centre, clockwise for G2.
        const double radius = std::hypot(start.x() - centre.x(), start.y() - centre.y());
        const double a0 = std::atan2(start.y() - centre.y(), start.x() - centre.x());
        double a1 = std::atan2(target.y() - centre.y(), target.x() - centre.x());
        double sweep = a1 - a0;
        if (motionCode == 2 && sweep >= 0)
            sweep -= 2 * Pi;
        if (motionCode == 3 && sweep <= 0)
            sweep += 2 * Pi;
        const int pieces = std::clamp(int(std::abs(sweep) * radius / 0.2), 4, 10000);
        for (int i = 0; i <= pieces; ++i) {
            const double a = a0 + sweep * i / pieces;
            m.path.push_back(i == pieces ? target
                                         : centre + radius * QPointF(std::cos(a), std::sin(a)));
        }
    } else {
        m.path = {start, target};
    }
    // The head's error shifts over from where it was to where it ends.
    double length = 0;
    for (size_t i = 0; i < m.path.size(); ++i) {
        const double t = double(i) / double(m.path.size() - 1);
        m.truePath.push_back(m.path[i] + startError * (1 - t) + endError * t);
        if (i > 0)
            length
                += std::hypot(m.path[i].x() - m.path[i - 1].x(), m.path[i].y() - m.path[i - 1].y());
        m.along.push_back(length);
    }
    commanded = target;
    actual = end;
    if (nowMs < 0 || length <= 0) {
        burnAlong(m, length);
        return;
    }
    // From rest to rest: a triangle when the move is too short to reach its
    // speed, a trapezoid otherwise.
    m.speed = (motionCode == 0 ? rapidFeed : feed) / 60.0;
    const double a = std::max(acceleration, 1e-3);
    const double seconds = length >= m.speed * m.speed / a ? length / m.speed + m.speed / a
                                                           : 2.0 * std::sqrt(length / a);
    m.durationMs = seconds * 1000.0;
    m.startMs
        = queue.empty() ? nowMs : std::max(nowMs, queue.back().startMs + queue.back().durationMs);
    queue.push_back(std::move(m));
}

double SimWorld::doneAt(const Motion &m, double nowMs) const
{
    const double length = m.along.back();
    const double total = m.durationMs / 1000.0;
    const double t = std::clamp((nowMs - m.startMs) / 1000.0, 0.0, total);
    const double a = std::max(acceleration, 1e-3);
    const double top = std::min(m.speed, std::sqrt(length * a));
    const double ramp = top / a;
    double done;
    if (t < ramp)
        done = 0.5 * a * t * t;
    else if (t > total - ramp)
        done = length - 0.5 * a * (total - t) * (total - t);
    else
        done = 0.5 * a * ramp * ramp + top * (t - ramp);
    return std::clamp(done, 0.0, length);
}

QPointF SimWorld::pointAt(const Motion &m, const std::vector<QPointF> &path, double mm)
{
    const auto next = std::upper_bound(m.along.begin(), m.along.end(), mm);
    if (next == m.along.begin())
        return path.front();
    if (next == m.along.end())
        return path.back();
    const size_t i = size_t(next - m.along.begin());
    const double piece = m.along[i] - m.along[i - 1];
    const double t = piece > 0 ? (mm - m.along[i - 1]) / piece : 0.0;
    return path[i - 1] + (path[i] - path[i - 1]) * t;
}

void SimWorld::burnAlong(Motion &m, double toMm)
{
    if (m.burning) {
        if (m.along.back() <= 0) {
            burn(m.truePath.front(), m.truePath.back(), m.power);
        } else {
            for (size_t i = 1; i < m.along.size(); ++i) {
                const double from = std::max(m.burntTo, m.along[i - 1]);
                const double to = std::min(toMm, m.along[i]);
                if (to > from)
                    burn(pointAt(m, m.truePath, from), pointAt(m, m.truePath, to), m.power);
            }
        }
    }
    m.burntTo = std::max(m.burntTo, toMm);
}

void SimWorld::advance(double nowMs)
{
    while (!queue.empty()) {
        Motion &m = queue.front();
        if (nowMs >= m.startMs + m.durationMs) {
            burnAlong(m, m.along.back());
            queue.pop_front();
            continue;
        }
        if (nowMs > m.startMs)
            burnAlong(m, doneAt(m, nowMs));
        break;
    }
}

void SimWorld::halt(double nowMs)
{
    advance(nowMs);
    if (queue.empty())
        return;
    const Motion &m = queue.front();
    const double done = doneAt(m, nowMs);
    actual = pointAt(m, m.truePath, done);
    commanded = pointAt(m, m.path, done);
    queue.clear();
}

QPointF SimWorld::headAt(double nowMs) const
{
    for (const Motion &m : queue) {
        if (nowMs < m.startMs + m.durationMs)
            return pointAt(m, m.truePath, doneAt(m, nowMs));
    }
    return actual;
}

quint8 *SimWorld::burnPixel(int x, int y, bool create)
{
    if (x < 0 || y < 0 || x >= int(BedWidth * BurnPerMm) || y >= int(BedHeight * BurnPerMm))
        return nullptr;
    const qint64 key = qint64(y / TileSize) * 4096 + x / TileSize;
    auto found = tiles.find(key);
    if (found == tiles.end()) {
        if (!create)
            return nullptr;
        found = tiles.emplace(key, Tile {std::vector<quint8>(TileSize * TileSize, 0)}).first;
    }
    return &found->second.dark[size_t((y % TileSize) * TileSize + x % TileSize)];
}

quint8 SimWorld::burnPixelValue(int x, int y) const
{
    const qint64 key = qint64(y / TileSize) * 4096 + x / TileSize;
    if (x < 0 || y < 0)
        return 0;
    const auto found = tiles.find(key);
    return found == tiles.end()
        ? 0
        : found->second.dark[size_t((y % TileSize) * TileSize + x % TileSize)];
}

void SimWorld::burn(const QPointF &from, const QPointF &to, double sValue)
{
    if (burns.size() < MaxRecords)
        burns.push_back({from, to, sValue});
    const double level = 255.0 * (0.3 + 0.7 * std::clamp(sValue / fullPower, 0.0, 1.0));
    // In burn pixels, whose centres lie at (i + 0.5) / BurnPerMm.
    const QPointF a = from * BurnPerMm - QPointF(0.5, 0.5);
    const QPointF b = to * BurnPerMm - QPointF(0.5, 0.5);
    const double half = spotWidth * BurnPerMm / 2;
    const QPointF ab = b - a;
    const double length2 = ab.x() * ab.x() + ab.y() * ab.y();
    const int x0 = int(std::floor(std::min(a.x(), b.x()) - half - 1));
    const int x1 = int(std::ceil(std::max(a.x(), b.x()) + half + 1));
    const int y0 = int(std::floor(std::min(a.y(), b.y()) - half - 1));
    const int y1 = int(std::ceil(std::max(a.y(), b.y()) + half + 1));
    for (int y = std::max(0, y0); y <= std::min(y1, int(BedHeight * BurnPerMm) - 1); ++y) {
        for (int x = std::max(0, x0); x <= std::min(x1, int(BedWidth * BurnPerMm) - 1); ++x) {
            const QPointF p(x, y);
            double t = length2 > 0 ? QPointF::dotProduct(p - a, ab) / length2 : 0.0;
            t = std::clamp(t, 0.0, 1.0);
            const QPointF miss = p - (a + t * ab);
            const double d = std::hypot(miss.x(), miss.y());
            const double cover = std::clamp(half + 0.5 - d, 0.0, 1.0);
            if (cover <= 0)
                continue;
            quint8 *pixel = burnPixel(x, y, true);
            *pixel = quint8(std::max(double(*pixel), std::round(level * cover)));
        }
    }
}

double SimWorld::burnAt(const QPointF &bed) const
{
    const double x = bed.x() * BurnPerMm - 0.5;
    const double y = bed.y() * BurnPerMm - 0.5;
    const int ix = int(std::floor(x));
    const int iy = int(std::floor(y));
    const double fx = x - ix;
    const double fy = y - iy;
    return (1 - fy) * ((1 - fx) * burnPixelValue(ix, iy) + fx * burnPixelValue(ix + 1, iy))
        + fy * ((1 - fx) * burnPixelValue(ix, iy + 1) + fx * burnPixelValue(ix + 1, iy + 1));
}

QImage SimWorld::bedPicture() const
{
    QImage bed = material;
    // Each material pixel takes the mean darkness of the burn pixels it
    // covers; only the tiles burnt are visited.
    constexpr int Per = BurnPerMm / MaterialPerMm;
    const int width = bed.width();
    const int height = bed.height();
    std::vector<quint16> sums;
    for (const auto &tile : tiles) {
        if (sums.empty())
            sums.assign(size_t(width) * size_t(height), 0);
        const int tx = int(tile.first % 4096) * TileSize;
        const int ty = int(tile.first / 4096) * TileSize;
        for (int y = 0; y < TileSize; ++y)
            for (int x = 0; x < TileSize; ++x) {
                const quint8 dark = tile.second.dark[size_t(y * TileSize + x)];
                // Burn rows count up from the front edge, picture rows down
                // from the back.
                const int col = (tx + x) / Per;
                const int row = height - 1 - (ty + y) / Per;
                if (dark > 0 && col < width && row >= 0)
                    sums[size_t(row) * size_t(width) + size_t(col)] += dark;
            }
    }
    if (sums.empty())
        return bed;
    for (int row = 0; row < height; ++row) {
        auto *line = reinterpret_cast<QRgb *>(bed.scanLine(row));
        for (int col = 0; col < width; ++col) {
            const double d = sums[size_t(row) * size_t(width) + size_t(col)] / (255.0 * Per * Per);
            if (d <= 0)
                continue;
            // As the camera shows burnt wood.
            line[col] = qRgb(int(qRed(line[col]) * (1 - 0.80 * d)),
                             int(qGreen(line[col]) * (1 - 0.86 * d)),
                             int(qBlue(line[col]) * (1 - 0.90 * d)));
        }
    }
    return bed;
}

void SimWorld::prepare()
{
    prepareRays();
}

void SimWorld::prepareRays()
{
    const bool same = raysReady && raysLens.width == lens.width && raysLens.height == lens.height
        && raysLens.mmPerPixel == lens.mmPerPixel
        && raysLens.rotationDegrees == lens.rotationDegrees && raysLens.k1 == lens.k1
        && raysLens.k2 == lens.k2 && raysLens.offset == lens.offset;
    if (same)
        return;
    rays.assign(size_t(lens.width) * size_t(lens.height) * 2, 0.0f);
    for (int y = 0; y < lens.height; ++y) {
        for (int x = 0; x < lens.width; ++x) {
            const QPointF seen = lens.seenAt(QPointF(x, y));
            const size_t i = (size_t(y) * size_t(lens.width) + size_t(x)) * 2;
            rays[i] = float(seen.x());
            rays[i + 1] = float(seen.y());
        }
    }
    raysLens = lens;
    raysReady = true;
}

QImage SimWorld::view(double nowMs)
{
    // Without a time, every move carried out has run.
    advance(nowMs >= 0 ? nowMs : std::numeric_limits<double>::infinity());
    const QPointF head = nowMs >= 0 ? headAt(nowMs) : actual;
    prepareRays();
    const int width = lens.width;
    const int height = lens.height;
    QImage image(width, height, QImage::Format_RGB32);

    // The burn marks in view, copied once into a dense patch.
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (size_t i = 0; i < rays.size(); i += 2) {
        minX = std::min(minX, double(rays[i]));
        maxX = std::max(maxX, double(rays[i]));
        minY = std::min(minY, double(rays[i + 1]));
        maxY = std::max(maxY, double(rays[i + 1]));
    }
    const int px0 = int(std::floor((head.x() + minX) * BurnPerMm)) - 2;
    const int py0 = int(std::floor((head.y() + minY) * BurnPerMm)) - 2;
    const int pw = int(std::ceil((maxX - minX) * BurnPerMm)) + 5;
    const int ph = int(std::ceil((maxY - minY) * BurnPerMm)) + 5;
    std::vector<quint8> patch;
    if (!tiles.empty() && pw > 0 && ph > 0 && qint64(pw) * ph < 64 * 1000 * 1000) {
        patch.assign(size_t(pw) * size_t(ph), 0);
        bool any = false;
        for (const auto &tile : tiles) {
            const int tx = int(tile.first % 4096) * TileSize;
            const int ty = int(tile.first / 4096) * TileSize;
            if (tx + TileSize <= px0 || ty + TileSize <= py0 || tx >= px0 + pw || ty >= py0 + ph)
                continue;
            any = true;
            for (int y = std::max(ty, py0); y < std::min(ty + TileSize, py0 + ph); ++y)
                for (int x = std::max(tx, px0); x < std::min(tx + TileSize, px0 + pw); ++x)
                    patch[size_t(y - py0) * size_t(pw) + size_t(x - px0)]
                        = tile.second.dark[size_t((y - ty) * TileSize + (x - tx))];
        }
        if (!any)
            patch.clear();
    }
    const auto burnDark = [&](double bx, double by) {
        const double x = bx * BurnPerMm - 0.5 - px0;
        const double y = by * BurnPerMm - 0.5 - py0;
        const int ix = int(std::floor(x));
        const int iy = int(std::floor(y));
        if (ix < 0 || iy < 0 || ix + 1 >= pw || iy + 1 >= ph)
            return 0.0;
        const double fx = x - ix;
        const double fy = y - iy;
        const quint8 *p = &patch[size_t(iy) * size_t(pw) + size_t(ix)];
        return ((1 - fy) * ((1 - fx) * p[0] + fx * p[1]) + fy * ((1 - fx) * p[pw] + fx * p[pw + 1]))
            / 255.0;
    };

    const int mw = material.width();
    const int mh = material.height();
    const double perMmX = mw / BedWidth;
    const double perMmY = mh / BedHeight;
    quint32 state = noiseSeed * 2654435761u + quint32(pictures.size()) * 40503u + 1;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const float *ray = &rays[size_t(y) * size_t(width) * 2];
        for (int x = 0; x < width; ++x) {
            const double bx = head.x() + ray[2 * x];
            const double by = head.y() + ray[2 * x + 1];
            // The material picture's top row is the bed's back edge.
            const double mx = bx * perMmX - 0.5;
            const double my = (BedHeight - by) * perMmY - 0.5;
            double r, g, b;
            const int ix = int(std::floor(mx));
            const int iy = int(std::floor(my));
            if (ix < 0 || iy < 0 || ix + 1 >= mw || iy + 1 >= mh) {
                r = qRed(Frame);
                g = qGreen(Frame);
                b = qBlue(Frame);
            } else {
                const double fx = mx - ix;
                const double fy = my - iy;
                const auto *top = reinterpret_cast<const QRgb *>(material.constScanLine(iy)) + ix;
                const auto *bottom
                    = reinterpret_cast<const QRgb *>(material.constScanLine(iy + 1)) + ix;
                const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy,
                             w11 = fx * fy;
                r = w00 * qRed(top[0]) + w10 * qRed(top[1]) + w01 * qRed(bottom[0])
                    + w11 * qRed(bottom[1]);
                g = w00 * qGreen(top[0]) + w10 * qGreen(top[1]) + w01 * qGreen(bottom[0])
                    + w11 * qGreen(bottom[1]);
                b = w00 * qBlue(top[0]) + w10 * qBlue(top[1]) + w01 * qBlue(bottom[0])
                    + w11 * qBlue(bottom[1]);
            }
            if (!patch.empty()) {
                // Burnt wood turns dark brown to black.
                const double d = burnDark(bx, by);
                r *= 1 - 0.80 * d;
                g *= 1 - 0.86 * d;
                b *= 1 - 0.90 * d;
            }
            r *= light;
            g *= light;
            b *= light;
            state = state * 1664525u + 1013904223u;
            const int n = int((state >> 24) % (2 * NoiseAmplitude + 1)) - NoiseAmplitude;
            line[x] = qRgb(std::clamp(int(r) + n, 0, 255), std::clamp(int(g) + n, 0, 255),
                           std::clamp(int(b) + n, 0, 255));
        }
    }
    return image;
}

QByteArray SimWorld::frame(double nowMs)
{
    // The camera hangs upside down.
    const QImage image = view(nowMs).mirrored(true, true);
    if (pictures.size() < MaxRecords)
        pictures.push_back({commanded, nowMs >= 0 ? headAt(nowMs) : actual});
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPG");
    writer.setQuality(Quality);
    writer.write(image);
    if (!truthFile.isEmpty()) {
        QSaveFile file(truthFile);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(truth());
            file.commit();
        }
    }
    return bytes;
}

QByteArray SimWorld::truth() const
{
    QJsonObject camera;
    camera[QStringLiteral("width")] = lens.width;
    camera[QStringLiteral("height")] = lens.height;
    camera[QStringLiteral("mmPerPixel")] = lens.mmPerPixel;
    camera[QStringLiteral("rotationDegrees")] = lens.rotationDegrees;
    camera[QStringLiteral("k1")] = lens.k1;
    camera[QStringLiteral("k2")] = lens.k2;
    camera[QStringLiteral("offset")] = pointJson(lens.offset);
    QJsonArray shots;
    for (const Picture &p : pictures)
        shots.append(QJsonObject {{QStringLiteral("commanded"), pointJson(p.commanded)},
                                  {QStringLiteral("true"), pointJson(p.actual)}});
    QJsonArray marks;
    for (const Burn &b : burns)
        marks.append(QJsonObject {{QStringLiteral("from"), pointJson(b.from)},
                                  {QStringLiteral("to"), pointJson(b.to)},
                                  {QStringLiteral("power"), b.power}});
    QJsonObject root;
    root[QStringLiteral("camera")] = camera;
    root[QStringLiteral("repeatability")] = repeatability;
    root[QStringLiteral("backlash")] = backlash;
    root[QStringLiteral("head")] = QJsonObject {{QStringLiteral("commanded"), pointJson(commanded)},
                                                {QStringLiteral("true"), pointJson(actual)}};
    if (defaultMaterial) {
        QJsonArray targets;
        for (const QPointF &t : printedTargets())
            targets.append(pointJson(t));
        root[QStringLiteral("targets")] = targets;
    }
    root[QStringLiteral("pictures")] = shots;
    root[QStringLiteral("burns")] = marks;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
