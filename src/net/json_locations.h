// One ghost position record of the feed; a feed payload is a JSON list of
// them, written and read through the record mapping (model/json.h): keys in
// this order, absent texts as null.
#pragma once

#include "model/fields.h"

namespace skv {

struct JsonLocations {
    OptString ID;
    OptString Name;
    double Lt = 0.0;
    double Ln = 0.0;
    double DLn = 0.0;
    double DLt = 0.0;
    OptString ST;
    OptString GR;

    SKV_RECORD(JsonLocations, ID, Name, Lt, Ln, DLn, DLt, ST, GR)
};

} // namespace skv
