<?xml version="1.0" encoding="UTF-8"?>
<assistantconfig version="3.2.0">
  <profile>
    <property name="name">remote_display_client</property>
    <property name="title">Remote Display Client Help</property>
    <property name="startpage">index.html</property>
  </profile>
  <DCF ref="index.html" title="Remote Display Client">
    <section ref="getting_started.html" title="Getting started">
      <section ref="getting_started.html#requirements" title="What you need"/>
      <section ref="getting_started.html#window" title="The main window"/>
      <section ref="getting_started.html#keyboard" title="Using the keyboard"/>
      <section ref="getting_started.html#first-session" title="Your first session"/>
      <section ref="getting_started.html#ending" title="Ending a session"/>
    </section>
    <section ref="hop_chain.html" title="The hop chain">
      <section ref="hop_chain.html#table" title="Hops and the final host"/>
      <section ref="hop_chain.html#authentication" title="Authentication kinds"/>
      <section ref="hop_chain.html#commands" title="Commands per hop"/>
      <section ref="hop_chain.html#tunnel" title="The tunnel and who can reach it"/>
      <section ref="hop_chain.html#host-keys" title="Host keys and passwords"/>
    </section>
    <section ref="products.html" title="Product settings">
      <section ref="products.html#path" title="Installation path"/>
      <section ref="products.html#target" title="Program to debug"/>
      <section ref="products.html#remote-command" title="What runs on the final host"/>
    </section>
    <section ref="profiles.html" title="Profiles">
      <section ref="profiles.html#selecting" title="Selecting and saving"/>
      <section ref="profiles.html#deleting" title="Deleting profiles"/>
      <section ref="profiles.html#export-import" title="Exporting and importing"/>
      <section ref="profiles.html#storage" title="Where profiles are kept"/>
    </section>
    <section ref="batch_queues.html" title="Batch queue systems">
      <section ref="batch_queues.html#using" title="Using a batch system"/>
      <section ref="batch_queues.html#definitions" title="The definitions file"/>
      <section ref="batch_queues.html#shipped" title="Shipped systems"/>
      <section ref="batch_queues.html#import" title="Importing definitions"/>
    </section>
    <section ref="no_window_mode.html" title="No-window mode and options">
      <section ref="no_window_mode.html#options" title="Command-line options"/>
      <section ref="no_window_mode.html#exit-codes" title="Exit codes"/>
      <section ref="no_window_mode.html#messages" title="Messages without a window"/>
    </section>
    <section ref="vnc_viewers.html" title="VNC viewers">
      <section ref="vnc_viewers.html#definitions" title="Viewer definitions"/>
      <section ref="vnc_viewers.html#started" title="The viewer that runs"/>
      <section ref="vnc_viewers.html#encodings" title="Encodings"/>
    </section>
    <section ref="troubleshooting.html" title="Troubleshooting">
      <section ref="troubleshooting.html#boxes" title="Messages in boxes"/>
      <section ref="troubleshooting.html#startup" title="Start-up and installation"/>
      <section ref="troubleshooting.html#profile-lines" title="Profiles and sessions"/>
      <section ref="troubleshooting.html#helpers" title="Helper programs and ssh"/>
      <section ref="troubleshooting.html#help-about" title="Help and About"/>
      <section ref="troubleshooting.html#log" title="The log file"/>
      <section ref="troubleshooting.html#trace" title="Diagnostic trace"/>
    </section>
  </DCF>
</assistantconfig>
