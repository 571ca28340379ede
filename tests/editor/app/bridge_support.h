// Diagrams and solution texts for the solver bridge tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "model/element_bus.h"
#include "model/element_ground.h"
#include "model/element_line.h"
#include "test_support.h"

namespace norvale::testing {

// Two buses (case numbers 37 and 74) joined by a line, a generator on the
// first and a load on the second; the first is the swing bus.
struct TwoBusDiagram {
  explicit TwoBusDiagram(ModelFixture& f) {
    bus1 = static_cast<NVElementBus*>(f.Place(kTypeBus, {100, 100}));
    bus2 = static_cast<NVElementBus*>(f.Place(kTypeBus, {300, 100}));
    line = static_cast<NVElementLine*>(f.DrawLine({{103, 120}, {297, 120}}));
    generator = static_cast<NVElementGenerator*>(f.Place(kTypeGenerator, {97, 110}));
    load = static_cast<NVElementLoad*>(f.Place(kTypeLoad, {303, 130}));
    bus1->Data()[bus_data::busType] = 3;
    line->Data()[line_data::resistance] = 0.01;
    line->Data()[line_data::reactance] = 0.1;
    load->Data()[load_data::pLoad] = 50;
    load->Data()[load_data::qLoad] = 20;
  }
  NVElementBus* bus1 = nullptr;
  NVElementBus* bus2 = nullptr;
  NVElementLine* line = nullptr;
  NVElementGenerator* generator = nullptr;
  NVElementLoad* load = nullptr;
};

inline std::string Format(const char* format, auto... values) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

// The two lines of a bus record with its first branch entry.
struct BusRecord {
  int number;
  double v, kv, pg, pLoad;
  int far;
  const char* circuit;
  double p, loss, angle, qg, qLoad, q, qLoss;
  bool blankKv = false;
  std::string Text() const {
    const std::string kvText = blankKv ? std::string(7, ' ') : Format("%7.2lf", v * kv);
    return Format("%2d %4d %6.4lf ", 1, number, v) + kvText +
           Format(" %8.2lf %8.2lf %8.2lf ", pg, pLoad, 0.0) +
           Format("%4d %1s %8.2lf %8.2lf %8.2lf         %1s \n", far, circuit, p, loss, 100.0, " ") +
           Format("%8s%6.2lf %7.4lf %8.2lf %8.2lf %8.2lf", "", angle, angle / 57.3, qg, qLoad, 0.0) +
           Format("%7s %8.2lf %8.2lf %9s\n", "", q, qLoss, "");
  }
};

// A further branch entry of the bus before it.
struct BranchEntry {
  int far;
  const char* circuit;
  double p, loss, q, qLoss;
  std::string Text() const {
    return Format("%49s %4d %1s %8.2lf %8.2lf %8.2lf %8s%1s \n", "", far, circuit, p, loss, 100.0, "", " ") +
           Format("%49s%7s %8.2lf %8.2lf %9s\n", "", "", q, qLoss, "");
  }
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace norvale::testing
