/*
 * Builds the capture pipeline table: the stream state operations, then the fill routines of the
 * preview, compressed and audio slot ranges. The initialisation is positional, so the entries must
 * follow the order of the StreamPipeline fields.
 */
#include "driver/pipeline/streams/capture_pipeline.h"

#include "driver/pipeline/audio_control.h"
#include "driver/pipeline/encoder_control.h"
#include "driver/pipeline/preview/preview_fill.h"
#include "driver/pipeline/streams/stream_operations.h"

const StreamPipeline g_Tw5864CapturePipeline = {
    TW5864_StartStream,
    TW5864_StartStreamDelivery,
    TW5864_PauseStream,
    TW5864_RunStream,
    TW5864_StopStreamDelivery,
    TW5864_StopStream,
    TW5864_FillPreviewFrame,
    TW5864_FillCompressedFrame,
    TW5864_FillAudioFrame,
};
