#include "tests/driver/ks/custom_property_fixture.h"
