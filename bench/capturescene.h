#pragma once
// The platform both capture benchmarks read: two detection points that say
// "closed" (so every tick reads the road), a grid of road cells on white and
// the three reference colours. Each cell's colour is given for drawing.

#include <vector>

#include "config/msgmgr.h"

namespace vardane::bench {

struct CaptureScene {
    std::vector<MsgPoint> actionPoints, readPoints, references;
    std::vector<RgbColor> cellColours;  // one per read point
};

inline CaptureScene MakeCaptureScene(int cells) {
    const RgbColor white{255, 255, 255}, colours[] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
    CaptureScene scene;
    for (int i = 0; i < 2; ++i) {
        MsgPoint detect;
        detect.Id = i + 1;
        detect.Kind = Action;
        detect.Event = 0;
        detect.Color = colours[2];
        detect.X = 20 + 20 * i;
        detect.Y = 20;
        scene.actionPoints.push_back(detect);
    }
    for (int i = 0; i < cells; ++i) {
        MsgPoint cell;
        cell.Id = i + 1;
        cell.Kind = Read;
        cell.X = 100 + (i / 6) * 20;
        cell.Y = 100 + (i % 6) * 20;
        cell.Back = white;
        scene.readPoints.push_back(cell);
        scene.cellColours.push_back(colours[(i * 7 + i / 5) % 3]);
    }
    for (int w = 1; w <= 3; ++w) {
        MsgPoint ref;
        ref.Id = w;
        ref.Kind = Reference;
        ref.Color = colours[w - 1];
        ref.Word = w;
        scene.references.push_back(ref);
    }
    return scene;
}

}  // namespace vardane::bench
