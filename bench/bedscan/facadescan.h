// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef FACADESCAN_H
#define FACADESCAN_H

#include "vision/bedmosaic.h"
#include "vision/bedscanplan.h"
#include "vision/cameramodel.h"
#include "vision/neighbourcheck.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QThread>
#include <QTimer>

#include <map>
#include <vector>

class Machine;

// A scan of the bed driven through the facade alone, as the scan's plan
// lays it out: each stop approached from the same side with a maintenance
// move, the picture taken once the machine reports the head there and is
// idle and the settle time has passed (a camera error retaken once, then
// left out), and added to the mosaic on a worker thread while the head
// goes on to the next stop. Each picture is compared with its neighbours
// before it in its row and column as it is added.
class FacadeScan : public QObject
{
    Q_OBJECT

public:
    struct Pair
    {
        int a;
        int b;
        NeighbourCheck::Result result;
    };

    FacadeScan(Machine *machine, const CameraModel &model, const BedScanPlan &plan,
               const QRectF &bed, int settleMs, QObject *parent = nullptr);
    ~FacadeScan() override;

    void start();
    // Read once finished() came.
    const BedMosaic &mosaic() const { return *built; }
    const std::vector<Pair> &pairs() const { return compared; }
    int missing() const { return missed; }
    // Per picture: from the request to the picture, and its adding (ms).
    const std::vector<double> &captureMs() const { return fetched; }
    const std::vector<double> &addMs() const { return added; }

signals:
    void finished(bool ok, QString message);

private:
    void next();
    void poll();
    void capture();
    void onCaptured(QImage image, int error);
    void fail(const QString &message);

    Machine *machine;
    CameraModel model;
    BedScanPlan plan;
    int settleMs;
    QThread thread;
    QObject *worker;
    BedMosaic *built;
    QTimer settle;
    QElapsedTimer requestClock;
    size_t index = 0;
    bool moving = false;
    bool picturing = false;
    int tries = 0;
    int pending = 0;
    bool allTaken = false;
    bool running = false;
    int missed = 0;
    std::vector<Pair> compared;
    std::vector<double> fetched;
    std::vector<double> added;
    // Worker side: the last picture and the row before, grey.
    cv::Mat previous;
    int previousIndex = -1;
    int currentRow = -1;
    std::map<int, std::pair<int, cv::Mat>> lastRow;
    std::map<int, std::pair<int, cv::Mat>> thisRow;
};

#endif // FACADESCAN_H
