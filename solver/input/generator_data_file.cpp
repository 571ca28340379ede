// The detailed generator file (-3): machine constants and limits of generators,
// and the initial state of each model from its bus's solved or given values.
#include <cmath>

#include "input/aux_record_fields.h"
#include "solver.h"
#include "records/type_codes.h"

namespace {

constexpr double kNoModelLimit = 9999999999.0;

}  // namespace

// A record is exactly number, name and six reals (ra, xd, xq, current limit, EMF
// upper and lower limit). It gives a model to a matching generator bus when xd is
// above 0; a later record for the same bus replaces the earlier one.
void Solver::ReadGeneratorDataFile(const std::string& fileName) {
    AuxInput input = OpenAuxInput(fileName, "generator data file (-3)");
    std::string line;
    while (ReadAuxRecordLine(input, line)) {
        RecordFields fields(line);
        int number = 0;
        std::string name;
        if (!ReadRecordKey(input, fields, &number, &name)) continue;
        double v[7] = {};
        const int count = fields.readReals(v, 7);
        CheckRecordNumbers(input, fields);
        WarnOfRecordNotWhollyRead(input, fields, count, 6, count != 6);
        if (count != 6) continue;
        Bus* bus = FindRecordBus(number, name, true);
        if (bus == nullptr || !hasAnyLetter(bus->type, "G,Q,E,S,V") || !(v[1] > 0.0)) continue;

        auto model = std::make_unique<GeneratorData>();
        model->ra = std::fabs(v[0]);
        model->xd = v[1];
        model->xq = std::fabs(v[2] == 0.0 || v[2] > v[1] ? v[1] : v[2]);
        model->iaMax = v[3] <= 0.0 || bus->type.find('S') != std::string::npos ? kNoModelLimit : v[3];
        model->eqMax = v[4] <= 0.0 ? kNoModelLimit : v[4];
        model->eqMin = v[5] > model->eqMax || v[5] < 0.0 ? 0.0 : v[5];
        InitGeneratorState(*bus, *model);
        bus->generator = std::move(model);
    }
}

// Fills the eleven unknowns of `model` from V, theta, PG0 and QG of `bus`, with
// the current and the EMF brought inside the model's limits.
void Solver::InitGeneratorState(const Bus& bus, GeneratorData& model) {
    const double v = bus.voltage;
    const double p = bus.scheduledGeneration;
    const double q = bus.reactiveGeneration;
    model.vr = v * std::cos(bus.angle);
    model.vi = v * std::sin(bus.angle);
    const double vSquared = v * v;
    model.ir = (model.vr * p + model.vi * q) / vSquared;
    model.ii = (model.vi * p - model.vr * q) / vSquared;
    model.ia = std::sqrt(model.ir * model.ir + model.ii * model.ii);
    if (model.ia > model.iaMax) model.ia = model.iaMax;
    if (model.ia == 0.0) model.ia = 1.0;
    model.delta = std::atan2(model.vi + model.xq * model.ir, model.vr - model.xq * model.ii);
    const double c = std::cos(model.delta);
    const double s = std::sin(model.delta);
    model.vq = model.vr * c + model.vi * s;
    model.vd = model.vi * c - model.vr * s;
    model.iq = model.ir * c + model.ii * s;
    model.id = model.ii * c - model.ir * s;
    model.eq = model.vq - model.xd * model.id;
    if (model.eq > model.eqMax)
        model.eq = model.eqMax;
    else if (model.eq < model.eqMin)
        model.eq = model.eqMin;
}
