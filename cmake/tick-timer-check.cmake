# Post-link check of an ARM image: where the image has the kernel's tick
# set-up, vPortSetupTimerInterrupt must be the board's strong definition
# (Platform/cortex-m4/TickTimer.cpp), not the weak one a kernel port may
# carry, which programs SysTick from the configured core clock alone: on a
# board whose SysTick counts another clock the tick would run at the wrong
# rate, silently. An image without the kernel has no such symbol and passes.
#   cmake -DNM=arm-none-eabi-nm -DIMAGE=image.elf -P tick-timer-check.cmake
# A refused image is deleted, so the next build links and checks it again.
if(NOT DEFINED NM OR NOT DEFINED IMAGE)
  message(FATAL_ERROR "tick timer check: NM and IMAGE must be given")
endif()
execute_process(COMMAND ${NM} "${IMAGE}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tick timer check: ${NM} ${IMAGE} failed")
endif()
if(symbols MATCHES " ([A-Za-z]) vPortSetupTimerInterrupt\n" AND NOT CMAKE_MATCH_1 STREQUAL "T")
  file(REMOVE "${IMAGE}")
  message(FATAL_ERROR "${IMAGE}: vPortSetupTimerInterrupt is not the board's tick timer "
    "(symbol type ${CMAKE_MATCH_1}: a kernel port's weak definition won the link); "
    "the image is removed")
endif()
