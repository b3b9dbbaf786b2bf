// skelvora: entry point of the client.
#include "engine/base/log.h"

int main() {
    SKV_LOG_INFO("skelvora starting");
    return 0;
}
