#!/usr/bin/env bash
echo "The door is not there yet: ./run demo starts it once it is."
exit 1
