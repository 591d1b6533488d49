// A job's image smoothed with given scales and written back in the image's
// class: the guide maps made, smoothed and laid out as the passes'
// distances tile by tile (frontend/tiles.h), then the passes, which read
// the image and write the result; all on the members of a team, in memory
// the caller lays out as the job's plan says. The front end's whole call
// (frontend/whole_call.h), the filling of missing pixels
// (frontend/missing_pixels.h) and the choice of the scales
// (frontend/scale_choice.h) run it.
#pragma once

#include "common/image_geometry.h"
#include "common/isa.h"
#include "common/recursive_filter.h"
#include "frontend/guide_smoothing.h"
#include "frontend/image_job.h"

namespace edgesmooth {

class WorkerTeam;

// The memory of a job's maps and passes: own planes and each member's
// scratch, laid out by the caller.
struct JobMemory {
    double* planes;
    Index planeSize;
    double* members;
    Index memberStride;
    int memberCount;
    double* plane(Index i) const { return planes + i * planeSize; }
    double* member(int w) const { return members + w * memberStride; }
};

struct JobPlan {
    FilterGeometry geometry;  // of the group with the most channels
    Index planeCount;         // own planes of the maps and passes
    Index memberStride;       // doubles of each member's scratch for them
    int memberCount;          // members they run on
    int tileWorkers;
    GuideKernel guideKernel;  // the smoothing of the guide maps
};
JobPlan planJob(const ImageJob& job, Isa isa);
// The plan with the guide kernel of the job's guide_sigma already formed:
// the scale search plans many windows of one guide, and forming the kernel
// (an exp per tap) would cost more than planning.
JobPlan planJob(const ImageJob& job, Isa isa, const GuideKernel& guideKernel);

// The maps and passes of every group with the given range scales and the
// job's sigma_s (its schedule's L of each iteration given, or null);
// seconds[Stage::maps] and seconds[Stage::passes] (frontend/stage_times.h)
// grow by their time.
void smoothWithScales(const ImageJob& job, const double* rangeSigma, const JobMemory& memory, WorkerTeam& team,
                      const JobPlan& plan, Isa isa, double* seconds, const double* logBases = nullptr);

}  // namespace edgesmooth
