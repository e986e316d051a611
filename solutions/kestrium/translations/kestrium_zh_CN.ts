<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MessageBoxes</name>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>PinDialog</name>
    <message>
        <source>RGB 24-bit</source>
        <translation>RGB 24 位</translation>
    </message>
    <message>
        <source>RGB 32-bit</source>
        <translation>RGB 32 位</translation>
    </message>
    <message>
        <source>%1 frames per second</source>
        <translation>每秒 %1 帧</translation>
    </message>
    <message>
        <source>Capture Format</source>
        <translation>采集格式</translation>
    </message>
    <message>
        <source>&amp;Pixel layout:</source>
        <translation>像素格式(&amp;P):</translation>
    </message>
    <message>
        <source>&amp;Size:</source>
        <translation>尺寸(&amp;S):</translation>
    </message>
    <message>
        <source>&amp;Frame rate:</source>
        <translation>帧率(&amp;F):</translation>
    </message>
    <message>
        <source>The device offers no format.</source>
        <translation>该设备未提供任何格式。</translation>
    </message>
</context>
<context>
    <name>PropertyDialog</name>
    <message>
        <source>Brightness</source>
        <translation>亮度</translation>
    </message>
    <message>
        <source>Contrast</source>
        <translation>对比度</translation>
    </message>
    <message>
        <source>Hue</source>
        <translation>色调</translation>
    </message>
    <message>
        <source>Saturation</source>
        <translation>饱和度</translation>
    </message>
    <message>
        <source>Sharpness</source>
        <translation>锐度</translation>
    </message>
    <message>
        <source>Gamma</source>
        <translation>伽玛</translation>
    </message>
    <message>
        <source>White balance</source>
        <translation>白平衡</translation>
    </message>
    <message>
        <source>Backlight compensation</source>
        <translation>背光补偿</translation>
    </message>
    <message>
        <source>Gain</source>
        <translation>增益</translation>
    </message>
    <message>
        <source>Control %1</source>
        <translation>调节项 %1</translation>
    </message>
    <message>
        <source>Video Properties</source>
        <translation>视频属性</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>This device has no picture controls.</source>
        <translation>该设备没有图像调节项。</translation>
    </message>
    <message>
        <source>&amp;Default</source>
        <translation>默认值(&amp;D)</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>Kestrium</source>
        <translation>Kestrium</translation>
    </message>
    <message>
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <source>Streaming (no file is recorded).</source>
        <translation>正在推流（不录制文件）。</translation>
    </message>
    <message>
        <source>Recording to %1</source>
        <translation>正在录制到 %1</translation>
    </message>
    <message>
        <source>Stop with Ctrl+C, or from another terminal with: %1 -send-stop</source>
        <translation>按 Ctrl+C 停止，或在另一个终端中运行：%1 -send-stop</translation>
    </message>
    <message>
        <source>Recording finished: %1</source>
        <translation>录制完成：%1</translation>
    </message>
    <message>
        <source>Can&apos;t find device!</source>
        <translation>找不到设备！</translation>
    </message>
    <message>
        <source>Nothing is recording: recording to a file and RTMP are both off, or the recording could not start.</source>
        <translation>没有在录制：录制到文件和 RTMP 均已关闭，或录制无法开始。</translation>
    </message>
</context>
<context>
    <name>VQFrame</name>
    <message>
        <source>Ready</source>
        <translation>就绪</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>开始(&amp;S)</translation>
    </message>
    <message>
        <source>Ctrl+R</source>
        <translation>Ctrl+R</translation>
    </message>
    <message>
        <source>Record to a file or push video and audio streams</source>
        <translation>录制到文件或推送视频和音频流</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>停止(&amp;T)</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Stop record and push streams</source>
        <translation>停止录制和推流</translation>
    </message>
    <message>
        <source>S&amp;napshot</source>
        <translation>快照(&amp;N)</translation>
    </message>
    <message>
        <source>Ctrl+N</source>
        <translation>Ctrl+N</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>快照</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>退出(&amp;X)</translation>
    </message>
    <message>
        <source>Ctrl+X</source>
        <translation>Ctrl+X</translation>
    </message>
    <message>
        <source>Exit the application</source>
        <translation>退出应用程序</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>关于(&amp;A)...</translation>
    </message>
    <message>
        <source>Show the application&apos;s About box</source>
        <translation>显示应用程序的“关于”对话框</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>System performance is insufficient.Encoded video cannot be played normally.</source>
        <translation>系统性能不足，编码的视频无法正常播放。</translation>
    </message>
    <message>
        <source>Frame rate: %1 FPS, bitrate: %2</source>
        <translation>帧率：%1 FPS，码率：%2</translation>
    </message>
    <message>
        <source>Recording, size: %1, disk: %2</source>
        <translation>正在录制，大小：%1，磁盘：%2</translation>
    </message>
    <message>
        <source>!!! Disk space is not enough !!!</source>
        <translation>!!! 磁盘空间不足 !!!</translation>
    </message>
    <message>
        <source>Disk space is not enough. 
Recording has been stopped.</source>
        <translation>磁盘空间不足。
录制已停止。</translation>
    </message>
    <message>
        <source>RTMP disconnected</source>
        <translation>RTMP 已断开</translation>
    </message>
    <message>
        <source>RTMP connecting</source>
        <translation>RTMP 正在连接</translation>
    </message>
    <message>
        <source>RTMP publishing</source>
        <translation>RTMP 正在推流</translation>
    </message>
    <message>
        <source>Disk space is not enough.</source>
        <translation>磁盘空间不足。</translation>
    </message>
    <message>
        <source>Folder not exists.
Please reset saving path!</source>
        <translation>文件夹不存在。
请重新设置保存路径！</translation>
    </message>
    <message>
        <source>Start failed!</source>
        <translation>启动失败！</translation>
    </message>
    <message>
        <source>Disk space is not enough to complete mp4 file.
Delete some other files and retry?
</source>
        <translation>磁盘空间不足，无法完成 MP4 文件。
删除一些其他文件后重试吗？
</translation>
    </message>
    <message>
        <source>Create snapshot fail!
Disk space is not enough.</source>
        <translation>快照创建失败！
磁盘空间不足。</translation>
    </message>
    <message>
        <source>Create snapshot fail!
Folder not exists.
Please reset saving path!</source>
        <translation>快照创建失败！
文件夹不存在。
请重新设置保存路径！</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Encode fail ! Recording/streaming has been stopped !
</source>
        <translation>编码失败！录制/推流已停止！
</translation>
    </message>
    <message>
        <source>Write file fail ! Recording has been stopped !
</source>
        <translation>写入文件失败！录制已停止！
</translation>
    </message>
    <message>
        <source>File does not exist</source>
        <translation>文件不存在</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>正在录制</translation>
    </message>
    <message>
        <source>Stop record, make video file: %1, file size: %2.</source>
        <translation>录制已停止，生成视频文件：%1，文件大小：%2。</translation>
    </message>
    <message>
        <source>Snapshot ok, make image file: %1.</source>
        <translation>快照成功，生成图像文件：%1。</translation>
    </message>
    <message>
        <source>Do you confirm to close application on recording and streaming?</source>
        <translation>正在录制和推流，确定要关闭应用程序吗？</translation>
    </message>
    <message>
        <source>Do you confirm to close application on recording?</source>
        <translation>正在录制，确定要关闭应用程序吗？</translation>
    </message>
    <message>
        <source>Do you confirm to close application on streaming?</source>
        <translation>正在推流，确定要关闭应用程序吗？</translation>
    </message>
    <message>
        <source>Do you confirm to close application?</source>
        <translation>确定要关闭应用程序吗？</translation>
    </message>
</context>
<context>
    <name>VQTabCapture</name>
    <message>
        <source>Open video device fail !</source>
        <translation>打开视频设备失败！</translation>
    </message>
    <message>
        <source>Open audio device fail !</source>
        <translation>打开音频设备失败！</translation>
    </message>
</context>
<context>
    <name>VQTabPlayback</name>
    <message>
        <source>Recordings and snapshots will be listed here.</source>
        <translation>录像和快照将在此列出。</translation>
    </message>
</context>
<context>
    <name>VQTabSetting</name>
    <message>
        <source>Capture format, encoder, storage folder and streaming settings will be chosen here.</source>
        <translation>采集格式、编码器、存储文件夹和推流设置将在此选择。</translation>
    </message>
</context>
<context>
    <name>VQTabWnd</name>
    <message>
        <source>Capture</source>
        <translation>采集</translation>
    </message>
    <message>
        <source>Playback</source>
        <translation>回放</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
</context>
</TS>
