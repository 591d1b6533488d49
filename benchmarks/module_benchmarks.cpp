// Whole calls of both modules through the test host, whose guide smoothing
// is made an identity and whose unset arrays are left unwritten, as a
// host's are, so that only the module's own work is timed, beside a whole
// dtFilter call.
#include "bench_common.h"

#include "testhost.h"

#include <algorithm>

// The two entry points, renamed apart at compile time (both are mexFunction).
extern "C" void edgesmoothSingleMex(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
extern "C" void edgesmoothTripleMex(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace edgesmooth::bench {

namespace {

const Shape kModuleShapes[] = {{1024, 1024}, {2048, 2048}};

// The host's own arrays for one module call: the image and the two sigmas.
struct ModuleInputs {
    explicit ModuleInputs(const Shape& shape)
    {
        image = testhost::doubleMatrix(static_cast<std::size_t>(shape.M),
                                       static_cast<std::size_t>(shape.N), scene(shape).noisy);
        sigmaS = testhost::scalar(kSigmaS);
        sigmaR = testhost::scalar(kSigmaR);
    }
    ~ModuleInputs()
    {
        testhost::release(sigmaR);
        testhost::release(sigmaS);
        testhost::release(image);
    }
    ModuleInputs(const ModuleInputs&) = delete;
    ModuleInputs& operator=(const ModuleInputs&) = delete;
    mxArray* image;
    mxArray* sigmaS;
    mxArray* sigmaR;
};

// A module and the order of its filter (none: a module that returns at once,
// to time what the test host itself does around a call, such as copying the
// inputs to check they are unchanged).
struct Module {
    const char* name;
    testhost::MexFunction entry;
    const Order* order;
};

void emptyMex(int, mxArray*[], int, const mxArray*[]) {}

constexpr Order kFirst = Order::first;
constexpr Order kThird = Order::third;
const Module kModules[] = {
    {"edgesmooth_single", edgesmoothSingleMex, &kFirst},
    {"edgesmooth_triple", edgesmoothTripleMex, &kThird},
    {"empty", emptyMex, nullptr},
};

void moduleBenchmark(benchmark::State& state, const Module& module, Shape shape)
{
    const ModuleInputs inputs(shape);
    const PerItem clock;
    for (auto _ : state) {
        // 3 iterations is the modules' default.
        const testhost::Call call =
            testhost::run(module.entry, 1, {inputs.image, inputs.sigmaS, inputs.sigmaR});
        if (call.raised || (call.output == nullptr && module.order != nullptr)) {
            state.SkipWithError(call.raised ? call.message.c_str() : "no output");
            break;
        }
        benchmark::DoNotOptimize(call.output);
    }
    perPixelIteration(state, clock, shape);
    if (module.order != nullptr) {
        scratchPerPixel(state, *module.order, shape, bestIsa());
    }
}

std::string moduleName(const Module& module, const Shape& shape)
{
    return std::string("module/") + module.name + "/" + shape.label();
}

}  // namespace

void registerModuleCalls()
{
    for (const Shape& shape : kModuleShapes) {
        for (const Module& module : kModules) {
            inMilliseconds(benchmark::RegisterBenchmark(moduleName(module, shape).c_str(),
                                                        moduleBenchmark, module, shape));
        }
    }
}

void reportModuleCalls(const RatioReporter& reporter)
{
    std::vector<std::string> modules;
    for (const Module& module : kModules) {
        modules.push_back(module.name);
    }
    reporter.printTable("whole module call / dtFilter call (empty: the test host alone)", modules,
                        labels(kModuleShapes), [](const std::string& row, const std::string& column) {
                            const Shape shape = shapeLabelled(kModuleShapes, column);
                            const Module& module =
                                *std::find_if(std::begin(kModules), std::end(kModules),
                                              [&](const Module& m) { return row == m.name; });
                            return std::make_pair(moduleName(module, shape), openCvName(shape));
                        });
}

}  // namespace edgesmooth::bench
