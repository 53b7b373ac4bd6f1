// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SIMWORLD_H
#define SIMWORLD_H

#include "simlens.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QString>

#include <deque>
#include <random>
#include <unordered_map>
#include <vector>

// The world the family-B camera sees when the simulator plays it: material
// on a 300 x 198 mm bed (a picture), the head at its true position, and
// what the laser burnt.
//
// The world reads the G-code lines the firmware carries out on its own: G0
// to G3 (arcs by their I and J centre), G90 and G91, G20 and G21, G54 to G59
// with G10 L2 offsets, G53, G28 and G30 (back to the stored position), M3,
// M4 and M5, S. A line with an M code and no motion word takes its X and Y
// as parameters (M96X400Y800), G10 and G92 move nothing. A working move
// (G1 to G3) burns while M3 or M4 is on and S is above 0; in a stream that
// never switched M3 or M4, S above 0 alone burns. G0 never burns.
//
// Moves take time when the simulator's motion is on (carryOut with a time):
// each at its feed (F, G0 at rapidFeed) from rest to rest at acceleration,
// queued behind the moves before it, as the streaming dialogue's planner
// times them (an arc for its length along the arc). A picture then shows the
// head where it is at that moment, and a burn grows as the head goes. A stop
// (halt) leaves the head where it is and drops the moves still queued.
//
// Where the head truly ends a move differs from where it was sent: by the
// repeatability (a normal error of that sigma per axis and move) and by
// backlash (an axis stops backlash / 2 short of the target in the direction
// it moved). The status line still reports the commanded position, as the
// firmware counts steps.
class SimWorld
{
public:
    static constexpr double BedWidth = 300.0;
    static constexpr double BedHeight = 198.0;
    // The material's picture and the burn marks, in pixels per mm.
    static constexpr int MaterialPerMm = 10;
    static constexpr int BurnPerMm = 40;
    static constexpr int Quality = 85;

    SimWorld();

    SimLens lens;
    double repeatability = 0.05;
    double backlash = 0.0;
    // Steps lost so far (mm): every move from now on ends this far from
    // where the steps the firmware counts put it.
    QPointF lostSteps;
    // The width of the burnt line and the S value of full power.
    double spotWidth = 0.15;
    double fullPower = 1000.0;
    // The light on the bed, as a factor of the light the camera is set up
    // for: well below 1 is a workshop lamp switched off, well above it sun
    // on the bed washing the picture out.
    double light = 1.0;
    // The rates of timed moves: G0's feed (mm/min) and the acceleration
    // (mm/s²).
    double rapidFeed = 3000;
    double acceleration = 1000;
    // The position G28 and G30 return to.
    QPointF storedPosition;
    // Where the truth goes after every picture (nothing when empty).
    QString truthFile;

    // The simulator's own material: wood grain with a few printed shapes
    // and words.
    static QImage defaultBed();
    // The centres of the registration targets printed on it (a ring with a
    // cross), in bed millimetres with Y away from the user: where a job can
    // be lined up and its burn measured against.
    static std::vector<QPointF> printedTargets();
    // Another material, stretched over the bed.
    bool loadBed(const QString &fileName, QString *error);
    void setBed(const QImage &picture);
    // Seeds the head's errors.
    void seed(quint32 value);

    // A G-code line the firmware carried out (without its line end): at
    // once, or, given the time it was taken in (ms, the machine's clock),
    // as a move that runs from then on.
    void carryOut(const QByteArray &line, double nowMs = -1);
    // Carries the timed moves on to nowMs: the ones done end, the one under
    // way burns as far as the head has gone.
    void advance(double nowMs);
    // A stop at nowMs: the head stays where it is, the queued moves go.
    void halt(double nowMs);
    bool isMoving() const { return !queue.empty(); }

    // Where the head was sent and where it truly is once the moves carried
    // out have run.
    QPointF commandedPosition() const { return commanded; }
    QPointF truePosition() const { return actual; }
    // Where the head truly is at nowMs (after advance(nowMs)).
    QPointF headAt(double nowMs) const;
    // How dark the burn marks are at a bed point (0 to 255).
    double burnAt(const QPointF &bed) const;
    // The material as it lies on the bed now, burns included, at
    // MaterialPerMm without the camera's noise; the first row is the bed's
    // back edge.
    QImage bedPicture() const;

    // Works out where each pixel looks (done by the first picture if not
    // before; a camera exchange should not wait for it).
    void prepare();
    // The camera's picture of the head's surroundings, upright and sharp,
    // with the sensor's noise; at nowMs when given, else once the moves have
    // run.
    QImage view(double nowMs = -1);
    // The picture as the camera sends it: upside down, as JPEG. Writes the
    // truth file.
    QByteArray frame(double nowMs = -1);
    // The camera's model, the pictures taken and the burns, as JSON.
    QByteArray truth() const;

private:
    struct Tile
    {
        std::vector<quint8> dark;
    };
    static constexpr int TileSize = 256;
    static constexpr size_t MaxRecords = 100000;

    // A move as it runs: the path sent and the path the head truly takes
    // (the same points with the head's errors), timed from startMs.
    struct Motion
    {
        std::vector<QPointF> path;
        std::vector<QPointF> truePath;
        std::vector<double> along; // path length up to each point, mm
        bool burning = false;
        double power = 0;
        double speed = 0; // mm/s
        double startMs = 0;
        double durationMs = 0;
        double burntTo = 0; // mm along the path
    };

    void moveTo(const QPointF &target, int motion, const QPointF &centre, double nowMs);
    // How far along its path (mm) a move is at nowMs.
    double doneAt(const Motion &m, double nowMs) const;
    // The point at distance mm along a path.
    static QPointF pointAt(const Motion &m, const std::vector<QPointF> &path, double mm);
    void burnAlong(Motion &m, double toMm);
    QPointF settle(const QPointF &from, const QPointF &target);
    void burn(const QPointF &from, const QPointF &to, double power);
    quint8 *burnPixel(int x, int y, bool create);
    quint8 burnPixelValue(int x, int y) const;
    void prepareRays();

    QImage material;
    bool defaultMaterial = true;
    std::unordered_map<qint64, Tile> tiles;
    std::mt19937 random;
    QPointF commanded;
    QPointF actual;
    int directionX = 0;
    int directionY = 0;

    // Modal state of the G-code read.
    int motion = 0;
    bool relative = false;
    double unit = 1.0;
    double power = 0.0;
    double feed = 1000.0;
    bool laserSwitched = false;
    bool laserOn = false;
    int system = 0;
    QPointF systemOffsets[6];

    // Per pixel, the bed point relative to the laser spot (mm), made once.
    std::vector<float> rays;
    SimLens raysLens;
    bool raysReady = false;
    quint32 noiseSeed = 1;

    struct Picture
    {
        QPointF commanded;
        QPointF actual;
    };
    struct Burn
    {
        QPointF from;
        QPointF to;
        double power;
    };
    std::vector<Picture> pictures;
    std::deque<Motion> queue;
    std::vector<Burn> burns;
};

#endif // SIMWORLD_H
